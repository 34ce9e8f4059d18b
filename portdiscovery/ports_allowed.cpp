// Which ports are never probed, and port texts turned into port numbers.
#include <vector>

#include "platform/registry.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
namespace {

// Most SERIALCOMM values DeviceOfPortNumber looks at; values past this index are never compared.
constexpr int32_t kAllowedWalk = 200;
// Last index of the USB modem walk, inclusive, so 513 indices are tried.
constexpr int32_t kUsbModemWalk = 512;

// Device names ending in these words are management, modem or OBEX
// channels of phone drivers, never a port to probe.
const std::vector<std::string>& UnallowedEndings() {
  static const std::vector<std::string> endings = {"mgmt", "mdm1", "mdm3", "obex"};
  return endings;
}
// Third path elements that are allowed whatever their ending.
constexpr const char* kAllowedExceptions = ";sscdmdm1;ssm_mdm1;";

// The device name behind a port text, or "" when SERIALCOMM has no value
// for the text's number.
std::string DeviceOfPortNumber(int32_t number) {
  // Each value's data, a port text such as COM7, is parsed back to a number; the first value whose
  // number matches gives its name.
  for (int32_t index = 0; index < kAllowedWalk; ++index) {
    std::string name = EnumHklmValue(kSerialCommKey, index);
    if (EnumEnded(name)) return "";
    std::string s1, s2;
    if (GetComPortFromString(ReadHklm(kSerialCommKey, name), s1, s2) == number) return name;
  }
  return "";
}

// Text after the second backslash up to the next one: \Device\ssm_mdm1 splits into "", Device and
// ssm_mdm1, giving ssm_mdm1; fewer than two backslashes give "".
std::string ThirdElement(const std::string& device) {
  size_t start = 0;
  for (int part = 0; part < 2; ++part) {
    start = device.find('\\', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const size_t end = device.find('\\', start);
  return device.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

int32_t detail::CheckEndings(const std::string& device, bool port_mode) {
  const std::string third = ThirdElement(device);
  // Wrapping the element in ";" keeps a shorter name from matching inside a longer exception; the
  // match ignores case, so SSCDMDM1 passes.
  if (!third.empty() && ContainsNoCase(kAllowedExceptions, ";" + third + ";")) return 1;
  const size_t length = device.size();
  for (const std::string& e : UnallowedEndings()) {
    const size_t n = e.size();
    // The n characters ending one before the end: "\Device\BtObex0".
    if (length > n && Lower(device.substr(length - n - 1, n)) == e) return 0;
    // In port mode a name with "_" before the ending, as \Device\ss_mdm1, skips only the exact-end
    // check below; the one-before-end check above still applies.
    if (port_mode && Contains(device, "_" + e)) continue;
    if (length >= n && Lower(device.substr(length - n)) == e) return 0;
  }
  return 1;
}

int32_t CheckIfComPortAllowed(const std::string& text) {
  const platform::registry::ReadBatch batch;
  TraceEntry("CheckIfComPortAllowed");
  int32_t allowed = 1;
  // A backslash marks a device name; anything else is taken as a port text.
  if (Contains(text, "\\")) {
    allowed = CheckEndings(text, false);
  } else {
    std::string s1, s2;
    const int32_t number = GetComPortFromString(text, s1, s2);
    // A text with no number is checked as a device name itself, so PhoneMgmt is refused.
    if (number <= 0) {
      allowed = CheckEndings(text, false);
    } else {
      const std::string device = DeviceOfPortNumber(number);
      // A port that SERIALCOMM does not list stays allowed.
      if (!device.empty()) allowed = CheckEndings(device, true);
    }
  }
  TraceExit("CheckIfComPortAllowed");
  return allowed;
}

int32_t GetComPortFromString(const std::string& text, std::string& search1, std::string& search2,
                             int32_t usbMode, int32_t /*reserved*/, int32_t /*startValue*/,
                             int32_t skipCount) {
  const platform::registry::ReadBatch batch;
  TraceEntry("GetComPortFromString");
  int32_t result = 0;
  bool found = false;
  // Infrared skips the number parse and always goes to the infrared lookup.
  if (text != "Infrared") {
    // For COM12 the text from the fourth character on gives 12; a bare 12 gives 0 there and is
    // then read whole.
    int32_t number = Val(Mid(text, 4));
    if (number == 0) number = Val(text);
    if (number != 0 || text == "Bluetooth") {
      result = number;
      found = true;
    }
  }
  if (!found) {
    result = GetIrComPort(search1, search2, false, skipCount);
    if (text == "USB" && usbMode == 3) {
      for (int32_t i = 0; i <= kUsbModemWalk; ++i) {
        std::string port = ReadHklm(kSerialCommKey, HexDeviceName(i));
        if (port.empty()) {
          char name[32];
          // Fallback name with the index as three hex digits, e.g. i=10 gives \Device\USBSER00A.
          snprintf(name, sizeof name, "\\Device\\USBSER%03X", static_cast<unsigned>(i));
          port = ReadHklm(kSerialCommKey, name);
        }
        // The first port whose modem description contains USB wins and replaces the infrared
        // answer.
        if (!port.empty() && Contains(GetModemDriverDesc(port), "USB")) {
          result = Val(Mid(port, 4));
          break;
        }
      }
    }
    // -1 means nothing was found: USB answers 0, every other text -2.
    if (result == -1) result = text == "USB" ? 0 : -2;
  }
  TraceExit("GetComPortFromString");
  return result;
}

}  // namespace portdiscovery
