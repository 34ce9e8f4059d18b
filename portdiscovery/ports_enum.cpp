// The port list: SERIALCOMM read into the port arrays, the device name of a
// port, and the per-kind lists the manager's scan probes.
#include <cmath>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
using ovcomm::HasKind;
using ovcomm::KindBits;
using ovcomm::PortKind;
namespace {

// Upper bounds on the SERIALCOMM value index for the refill and for the device-name lookup; a walk
// stops earlier at the end of the values.
constexpr int32_t kSerialCommWalk = 500;
constexpr int32_t kDeviceWalk = 400;
// The cached kinds are rebuilt when the clock has moved more than this many seconds, in either
// direction, since the last rebuild.
constexpr float kKindRefreshSeconds = 10;

// Takes a port into the result of the kinds pass.
void AppendPort(std::string& result, int32_t number) {
  // Each port is followed by ';', so COM1 then COM5 gives "COM1;COM5;"; any doubled separator is
  // collapsed to one.
  result += ovcomm::ComName(number) + ";";
  result = ReplaceAll(result, ";;", ";");
}

}  // namespace

PortsState& GlobalPorts() {
  static PortsState state;
  // A Clock already set is kept; after ResetPortsState clears it, the next call installs the
  // default again.
  if (!state.Clock) state.Clock = platform::SecondsSinceMidnight;
  return state;
}

void ResetPortsState() { GlobalPorts() = PortsState{}; }

void GetSerialCommPorts(PortArray& PortNumbers, PortArray& PortKinds, bool includeBluetooth,
                        bool includeAll) {
  const platform::registry::ReadBatch batch;
  // Only the numbers length decides. Longer than ten, both arrays keep their lengths and are
  // zeroed (30 and 12 stay 30 and 12); otherwise both become 26 zeros.
  if (PortNumbers.size() > 10) {
    std::fill(PortNumbers.begin(), PortNumbers.end(), 0);
    std::fill(PortKinds.begin(), PortKinds.end(), 0);
  } else {
    PortNumbers.assign(26, 0);
    PortKinds.assign(26, 0);
  }
  size_t i = 0;
  for (int32_t index = 0; index <= kSerialCommWalk; ++index) {
    const std::string name = EnumHklmValue(kSerialCommKey, index);
    if (EnumEnded(name)) break;
    // Without includeAll, names that CheckIfComPortAllowed rejects are dropped before their value
    // is read.
    if (!includeAll && CheckIfComPortAllowed(name) == 0) continue;
    const std::string port = ReadHklm(kSerialCommKey, name);
    const std::string lower = Lower(name);
    if (EndsWith(lower, "obex0")) continue;
    const bool bluetooth = Contains(lower, "bthmodem");
    // A bthmodem name or a name starting with BT (any case) is dropped only when both switches are
    // off, and only bthmodem names get the Bluetooth kind.
    if (!includeBluetooth && !includeAll && (bluetooth || Upper(name.substr(0, 2)) == "BT")) {
      continue;
    }
    // Past the end, each array grows by six at a time, so 40 ports grow 26 to 32, 38 and then 44.
    if (PortNumbers.size() <= i) PortNumbers.resize(i + 6, 0);
    if (PortKinds.size() <= i) PortKinds.resize(i + 6, 0);
    // "COM12" gives 12; a value such as "LPT1" has no leading number and leaves the zero.
    LeadingInt(ReplaceAll(port, "COM", ""), &PortNumbers[i]);
    PortKinds[i] = KindBits(bluetooth ? PortKind::kBluetooth : PortKind::kUnknown);
    ++i;
  }
  // Arrays are trimmed to the count only above 21 ports: 21 ports keep 26 entries, 22 trim 26 to
  // 22, and 40 trim 44 to 40.
  if (i > 21 && (PortNumbers.size() != i || PortKinds.size() != i)) {
    PortNumbers.resize(i);
    PortKinds.resize(i);
  }
}

std::string GetComPortDevice(const std::string& port) {
  const platform::registry::ReadBatch batch;
  for (int32_t index = 0; index <= kDeviceWalk; ++index) {
    std::string name = EnumHklmValue(kSerialCommKey, index);
    if (EnumEnded(name)) break;
    // This is an exact, case-sensitive match on the value, so "com1" does not find COM1's device
    // name.
    if (ReadHklm(kSerialCommKey, name) == port) return name;
  }
  return "";
}

std::string GetAllSerialPorts(int32_t mask) {
  const platform::registry::ReadBatch batch;
  TraceEntry("GetAllSerialPorts");
  PortsState& s = GlobalPorts();
  const float now = s.Clock();
  if (std::fabs(now - s.LastKindRefresh) > kKindRefreshSeconds) {
    GetSerialCommPorts(s.PortNumbers, s.PortKinds, true, true);
    CheckNumBtComPorts(s.PortNumbers, s.PortKinds);
    CheckUSBComPorts(s.PortNumbers, s.PortKinds);
    s.LastKindRefresh = now;
  }
  std::string result;
  // Wrapping in ';' matches whole names only, so COM1 does not drop COM11; upper-casing lets
  // "com6" drop COM6.
  const std::string ignored = ";" + Upper(s.IgnoredPorts) + ";";
  if (HasKind(mask, PortKind::kBluetooth)) {
    for (size_t i = 0; i < s.PortNumbers.size() && i < s.PortKinds.size(); ++i) {
      if (s.PortNumbers[i] <= 0 || !HasKind(s.PortKinds[i], PortKind::kBluetooth)) continue;
      const std::string port = ovcomm::ComName(s.PortNumbers[i]);
      if (Contains(ignored, ";" + port + ";")) continue;
      // Bluetooth ports are joined without a trailing ';', unlike the AppendPort passes below.
      result += (result.empty() ? "" : ";") + port;
    }
  }
  for (size_t i = 0; i < s.PortNumbers.size(); ++i) {
    // Entries without a port (the zeros that fill the arrays) are no ports.
    if (s.PortNumbers[i] <= 0) continue;
    const std::string port = ovcomm::ComName(s.PortNumbers[i]);
    if (CheckIfComPortAllowed(port) == 0) continue;
    // Kinds may be shorter than numbers, so it is grown to make the reference below valid.
    if (i >= s.PortKinds.size()) s.PortKinds.resize(i + 1, 0);
    int32_t& kind = s.PortKinds[i];
    // An infrared port also has kind 0 until recognised: check it first so
    // that the serial search does not take it.
    if ((HasKind(mask, PortKind::kSerial) || HasKind(mask, PortKind::kInfrared)) && kind == 0 &&
        Contains(Upper(GetComPortType(port)), "IRDA")) {
      // The infrared mark is written into the cached kinds, so later calls within the refresh
      // window skip the type check for this port.
      kind = KindBits(PortKind::kInfrared);
    }
    // In this loop only the first of serial, infrared and USB present in the mask adds ports; the
    // serial pass takes unmarked ports and ports of exactly the serial kind.
    if (HasKind(mask, PortKind::kSerial)) {
      if (kind == KindBits(PortKind::kUnknown) || kind == KindBits(PortKind::kSerial))
        AppendPort(result, s.PortNumbers[i]);
    } else if (HasKind(mask, PortKind::kInfrared)) {
      if (HasKind(kind, PortKind::kInfrared)) AppendPort(result, s.PortNumbers[i]);
    } else if (HasKind(mask, PortKind::kUsb)) {
      if (HasKind(kind, PortKind::kUsb)) AppendPort(result, s.PortNumbers[i]);
    }
  }
  TraceExit("GetAllSerialPorts");
  return result;
}

}  // namespace portdiscovery
