// Bluetooth and USB kinds of the ports in the port arrays.
#include <vector>

#include "platform/registry.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
using ovcomm::KindBits;
using ovcomm::PortKind;
namespace {

// Walk limits: each loop stops at its bound even if registry entries go on.
constexpr int32_t kBtValueWalk = 511;
constexpr int32_t kRootPortsWalk = 512;
constexpr int32_t kUsbDeviceWalk = 1024;
constexpr int32_t kUsbInstanceWalk = 9;
constexpr int32_t kNamedPortWalk = 1024;
constexpr int32_t kWidcommPorts = 100;
// Highest PortNumbers index that AddBtDevices searches.
constexpr size_t kWidcommSearch = 50;

constexpr const char* kRootPorts = "SYSTEM\\CurrentControlSet\\Enum\\Root\\PORTS";
constexpr const char* kNokiaUsb = "SYSTEM\\CurrentControlSet\\Enum\\NMWCD";
constexpr const char* kWidcommAutoConnect = "Software\\Widcomm\\BTConfig\\AutoConnect";

// Names of the serial devices of Bluetooth stacks.
const std::vector<std::string>& BluetoothDriverWords() {
  static const std::vector<std::string> words = {"BthModem", "BtModem",     "BtPort",
                                                 "BtCom",    "AVMBTSERIAL", "porte"};
  return words;
}

// Marks the index at which PortNumbers holds `number` with `kind`; a port
// that is not in the list (or no port at all) is not marked.
bool Mark(const PortArray& PortNumbers, PortArray& PortKinds, int32_t number, PortKind kind,
          size_t first = 0, size_t last = SIZE_MAX) {
  // Zero and negative numbers are the entries that hold no port, so they never match.
  if (number <= 0) return false;
  // Only the first index holding the number within first..last, both inclusive, is marked.
  for (size_t j = first; j < PortNumbers.size() && j <= last; ++j) {
    if (PortNumbers[j] != number) continue;
    // PortKinds may be shorter than PortNumbers; it is padded with 0, nothing known, up to j.
    if (PortKinds.size() <= j) PortKinds.resize(j + 1, 0);
    PortKinds[j] = KindBits(kind);
    return true;
  }
  return false;
}

// COM12 becomes 12; only upper-case COM is removed before Val.
int32_t PortNumberOf(const std::string& port_text) { return Val(ReplaceAll(port_text, "COM", "")); }

// The port of one instance key below Enum\USB, or "".
std::string UsbInstancePort(const std::string& instance_key) {
  const std::string friendly = ReadHklm(instance_key, "FriendlyName");
  const std::string upper = Upper(friendly);
  // The upper-cased name must contain both USB and SERIAL; otherwise the Device Parameters
  // PortName is used, and only when it starts with COM.
  if (!friendly.empty() && Contains(upper, "USB") && Contains(upper, "SERIAL")) {
    return PortInFriendlyName(friendly);
  }
  const std::string port = ReadHklm(instance_key + "\\Device Parameters", "PortName");
  return StartsWith(port, "COM") ? port : "";
}

void MarkEnumUsb(PortArray& PortNumbers, PortArray& PortKinds) {
  for (int32_t d = 0; d < kUsbDeviceWalk; ++d) {
    const std::string device = EnumHklmKey(kEnumUsbKey, d);
    if (EnumEnded(device)) break;
    // Root hub devices are passed over; a name shorter than eight characters simply does not
    // compare equal.
    if (device.compare(0, 8, "ROOT_HUB") == 0) continue;
    const std::string device_key = std::string(kEnumUsbKey) + "\\" + device;
    // At most ten instances, 0 through 9, are read per device.
    for (int32_t n = 0; n <= kUsbInstanceWalk; ++n) {
      const std::string instance = EnumHklmKey(device_key, n);
      if (EnumEnded(instance)) break;
      const std::string port = UsbInstancePort(device_key + "\\" + instance);
      if (!port.empty()) Mark(PortNumbers, PortKinds, PortNumberOf(port), PortKind::kUsb);
    }
  }
}

void MarkNokiaUsb(PortArray& PortNumbers, PortArray& PortKinds) {
  for (int32_t d = 0; d < kUsbDeviceWalk; ++d) {
    const std::string device = EnumHklmKey(kNokiaUsb, d);
    if (EnumEnded(device)) break;
    const std::string device_key = std::string(kNokiaUsb) + "\\" + device;
    // Unlike MarkEnumUsb, every instance's PortName is taken without a COM check.
    for (int32_t n = 0; n < kUsbDeviceWalk; ++n) {
      const std::string instance = EnumHklmKey(device_key, n);
      if (EnumEnded(instance)) break;
      const std::string port =
          ReadHklm(device_key + "\\" + instance + "\\Device Parameters", "PortName");
      if (!port.empty()) Mark(PortNumbers, PortKinds, PortNumberOf(port), PortKind::kUsb);
    }
  }
}

void MarkUsbSerialNames(PortArray& PortNumbers, PortArray& PortKinds) {
  for (int32_t k = 0; k < kNamedPortWalk; ++k) {
    // Names are read by consecutive index from usbserdr0 on; the first missing one ends the walk.
    const std::string port = ReadHklm(kSerialCommKey, "\\Device\\usbserdr" + std::to_string(k));
    if (port.empty()) break;
    Mark(PortNumbers, PortKinds, PortNumberOf(port), PortKind::kUsb);
  }
  for (int32_t k = 0; k < kNamedPortWalk; ++k) {
    std::string port = ReadHklm(kSerialCommKey, "\\Device\\ss_mdm" + std::to_string(k));
    // For each k the ss_mdm name is tried first, then \Device\USBSER with k as three hex digits;
    // the walk ends at the first k where both are missing.
    if (port.empty()) {
      char name[32];
      snprintf(name, sizeof name, "\\Device\\USBSER%03X", static_cast<unsigned>(k));
      port = ReadHklm(kSerialCommKey, name);
    }
    if (port.empty()) break;
    Mark(PortNumbers, PortKinds, PortNumberOf(port), PortKind::kUsb);
  }
}

}  // namespace

int32_t CheckNumBtComPorts(PortArray& PortNumbers, PortArray& PortKinds) {
  const platform::registry::ReadBatch batch;
  TraceEntry("CheckNumBtComPorts");
  for (int32_t index = 0; index <= kBtValueWalk; ++index) {
    const std::string name = EnumHklmValue(kSerialCommKey, index);
    // A value with empty data ends the walk just like the end of the list, so later values are not
    // read.
    const std::string port = EnumEnded(name) ? "" : ReadHklm(kSerialCommKey, name);
    if (port.empty()) break;
    // Upper-cased first, so com5 and COM5 both give 5.
    const int32_t number = Val(ReplaceAll(Upper(port), "COM", ""));
    if (number <= 0) continue;
    // Driver words match the value name case-insensitively; one match is enough.
    for (const std::string& word : BluetoothDriverWords()) {
      if (ContainsNoCase(name, word)) {
        Mark(PortNumbers, PortKinds, number, PortKind::kBluetooth);
        break;
      }
    }
  }
  for (int32_t k = 0; k <= kRootPortsWalk; ++k) {
    // Root\PORTS subkeys are read by consecutive four-digit index until one has no FriendlyName;
    // only names containing Bluetooth are marked, by the COM number in them.
    const std::string friendly =
        ReadHklm(std::string(kRootPorts) + "\\" + FourDigits(k), "FriendlyName");
    if (friendly.empty()) break;
    if (Contains(friendly, "Bluetooth")) {
      Mark(PortNumbers, PortKinds, NumberAfterCom(friendly), PortKind::kBluetooth);
    }
  }
  TraceExit("CheckNumBtComPorts");
  // Upper bound of PortKinds, -1 when it is empty; the ports themselves are marked in place.
  return static_cast<int32_t>(PortKinds.size()) - 1;
}

int32_t CheckUSBComPorts(PortArray& PortNumbers, PortArray& PortKinds) {
  const platform::registry::ReadBatch batch;
  TraceEntry("CheckUSBComPorts");
  MarkEnumUsb(PortNumbers, PortKinds);
  MarkNokiaUsb(PortNumbers, PortKinds);
  MarkUsbSerialNames(PortNumbers, PortKinds);
  TraceExit("CheckUSBComPorts");
  return 0;
}

bool AddBtDevices(PortArray& PortNumbers, PortArray& PortKinds) {
  const platform::registry::ReadBatch batch;
  TraceEntry("AddBtDevices");
  bool marked = false;
  // Subkeys 1 through 100 are each probed; a missing BDName just skips that number.
  for (int32_t i = 1; i <= kWidcommPorts; ++i) {
    const std::string key = std::string(kWidcommAutoConnect) + "\\" + FourDigits(i);
    if (ReadHklm(key, "BDName").empty()) continue;
    // Entry 0 is not looked at.
    if (Mark(PortNumbers, PortKinds, i, PortKind::kBluetooth, 1, kWidcommSearch)) marked = true;
  }
  TraceExit("AddBtDevices");
  return marked;
}

bool IsBluetoothComPort(const std::string& port) {
  const platform::registry::ReadBatch batch;
  PortsState& s = GlobalPorts();
  std::string s1, s2;
  // skipCount -1 is handed to the infrared lookup; the answer is a port number, or -2 or 0 for
  // texts without one.
  const int32_t number = GetComPortFromString(port, s1, s2, 0, 0, 0, -1);
  // A number not below the array size makes the arrays be re-read with Bluetooth and all ports
  // included, and the time of that re-read is stored.
  if (number >= 0 && static_cast<size_t>(number) >= s.PortNumbers.size()) {
    GetSerialCommPorts(s.PortNumbers, s.PortKinds, true, true);
    s.Cache.LastPortsRead = s.Clock();
  }
  // Only indices present in both arrays are checked; number 0 never matches.
  for (size_t i = 0; i < s.PortNumbers.size() && i < s.PortKinds.size(); ++i) {
    if (number > 0 && s.PortNumbers[i] == number &&
        s.PortKinds[i] == KindBits(PortKind::kBluetooth))
      return true;
  }
  // The texts Bluetooth and bt count as Bluetooth whatever the arrays hold.
  return port == "Bluetooth" || port == "bt";
}

}  // namespace portdiscovery
