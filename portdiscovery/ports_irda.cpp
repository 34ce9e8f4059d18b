// Infrared ports and modems: the kind test of a port text, the enumerated
// IrDA devices, and the modem class entries attached to ports.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/registry.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
namespace {

constexpr int32_t kDeviceScan = 1024;
constexpr float kDeviceScanSeconds = 2;
constexpr int32_t kFallbackWalk = 511;
constexpr int32_t kModemEntries = 512;
constexpr const char* kIrdaAnswer = "per Irda";
constexpr const char* kMsIrComm = "SYSTEM\\CurrentControlSet\\Services\\MSIRCOMM\\Enum";
constexpr const char* kIrdaEnum = "SYSTEM\\CurrentControlSet\\Services\\irda\\Enum";
constexpr const char* kEnumRoot = "SYSTEM\\CurrentControlSet\\Enum";

bool SerialCommHolds(const std::string& name, const std::string& upper_port) {
  return Contains(Upper(ReadHklm(kSerialCommKey, name)), upper_port);
}

// The NT device-name scan: "\Device\00000001" ... with a 2-second cache.
bool InDeviceNameScan(const std::string& q) {
  PortsCache& cache = GlobalPorts().Cache;
  const float now = GlobalPorts().Clock();
  if (cache.LastDeviceScan != 0 && std::fabs(now - cache.LastDeviceScan) <= kDeviceScanSeconds) {
    return Contains(Upper(cache.DeviceList), q + ";");
  }
  cache.DeviceList = ";";
  for (int32_t i = 1; i <= kDeviceScan; ++i) {
    const std::string port = ReadHklm(kSerialCommKey, HexDeviceName(i));
    if (port.empty()) continue;
    cache.DeviceList += port + ";";
    // A hit ends the scan without renewing its time: the next call scans again.
    if (Contains(Upper(port), q)) return true;
  }
  cache.LastDeviceScan = now;
  return false;
}

// True when the modem class has an entry attached to `port` whose friendly
// name says USB (a USB modem, not an infrared port).
bool IsUsbModem(const std::string& port) {
  for (int32_t k = 0; k < kModemEntries; ++k) {
    const std::string entry = std::string(kModemClass) + "\\" + FourDigits(k);
    const std::string attached = ReadHklm(entry, "AttachedTo");
    if (attached.empty()) {
      if (k > 4) break;
      continue;
    }
    if (Lower(attached) == Lower(port)) {
      if (Contains(Upper(ReadHklm(entry, "FriendlyName")), "USB")) return true;
    }
  }
  return false;
}

int32_t PortNumberOfData(const std::string& data) {
  const int32_t n = Val(Mid(data, 4));
  return n != 0 ? n : Val(data);
}

int32_t IrPortFromSerialComm() {
  for (int32_t index = 0; index <= kFallbackWalk; ++index) {
    const std::string name = EnumHklmValue(kSerialCommKey, index);
    if (EnumEnded(name)) break;
    if (!StartsWith(name, "\\Device\\0000")) continue;
    const std::string port = ReadHklm(kSerialCommKey, name);
    if (IsUsbModem(port) || !Contains(port, "COM")) continue;
    GlobalPorts().Cache.LastIrIndex = index;
    TraceLine(" found:" + port);
    return PortNumberOfData(port);
  }
  return -1;
}

}  // namespace

std::string GetComPortType(const std::string& port) {
  const platform::registry::ReadBatch batch;
  const std::string p = Upper(port);
  // On this system the NT branch always applies.
  std::string serial = ReadHklm(kSerialCommKey, "\\Device\\Serial2");
  if (serial.empty()) serial = ReadHklm(kSerialCommKey, "\\Device\\Serial3");
  if (Contains(Upper(serial), p)) return "";
  for (const char* name : {"IrComm0", "IrComm1", "\\Device\\IrComm0"}) {
    if (SerialCommHolds(name, p)) return kIrdaAnswer;
  }
  const std::string q = StartsWith(p, "COM") ? p : "COM" + p;
  return InDeviceNameScan(q) ? kIrdaAnswer : "";
}

int32_t GetNumIrPorts(std::string& key) {
  key = kMsIrComm;
  int32_t n = Val(ReadHklm(key, "Count"));
  if (n == 0) {
    key = kIrdaEnum;
    n = Val(ReadHklm(key, "Count"));
  }
  return n;
}

int32_t GetIrComPort(std::string& search1, const std::string& search2, bool returnInstance,
                     int32_t skipCount) {
  const platform::registry::ReadBatch batch;
  TraceEntry("GetIrComPort");
  std::string key;
  const int32_t n = GetNumIrPorts(key);
  int32_t skip = skipCount;
  for (int32_t i = 0; i < n; ++i) {
    const std::string path = ReadHklm(key, std::to_string(i));
    const bool taken = n == 1 || (!path.empty() &&
                                  (ContainsNoCase(path, search1) || ContainsNoCase(path, search2)));
    if (!taken) continue;
    const std::string port =
        ReadHklm(std::string(kEnumRoot) + "\\" + path + "\\Device Parameters", "PortName");
    if (skip < 1 && !port.empty()) {
      if (returnInstance) search1 = path.substr(path.rfind('&') + 1);  // npos + 1 is 0
      TraceLine(" found0:" + port);
      TraceExit("GetIrComPort");
      return Val(Mid(port, 4));
    }
    --skip;
  }
  int32_t result = -1;
  if (skip < 1) result = IrPortFromSerialComm();
  if (result == -1) TraceLine(" not found!");
  TraceExit("GetIrComPort");
  return result;
}

std::string GetModemDriverDesc(const std::string& port) {
  const platform::registry::ReadBatch batch;
  // Only entries that exist can match; reading them in number order gives
  // the same answer as probing all 512 names.
  std::vector<int32_t> entries;
  for (int32_t index = 0;; ++index) {
    const std::string name = EnumHklmKey(kModemClass, index);
    if (EnumEnded(name)) break;
    int32_t k = 0;
    if (name.size() == 4 && LeadingInt(name, &k) && k >= 0 && k < kModemEntries)
      entries.push_back(k);
  }
  std::sort(entries.begin(), entries.end());
  for (int32_t k : entries) {
    const std::string entry = std::string(kModemClass) + "\\" + FourDigits(k);
    if (ReadHklm(entry, "AttachedTo") == port) return ReadHklm(entry, "DriverDesc");
  }
  return "";
}

}  // namespace portdiscovery
