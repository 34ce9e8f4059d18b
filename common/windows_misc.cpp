/*
 * Reads the system's version from the local-machine registry into the process-wide values declared
 * in the header. GetInfos takes the NT branch when that key has a non-empty CurrentVersion;
 * otherwise it reads the older key, where a Version that contains "millennium" is replaced by
 * VersionNumber. LeadingValue turns version and service pack texts into numbers.
 */
#include "common/windows_misc.h"

#include <cctype>
#include <cstdlib>

#include "common/debug.h"
#include "common/regedit.h"
#include "platform/os_version.h"

namespace common {
namespace {

constexpr const char* kNtKey = platform::os_version::kVersionKey;
constexpr const char* k9xKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Read(const char* key, const char* name) {
  return ReadRegValue(kHkeyLocalMachine, key, name);
}

}  // namespace

// Collects the longest prefix made of an optional sign, digits and at most one point, and returns
// 0 unless a digit was seen. "+" gives 0 and ".5" gives 0.5. "4.10.2222" stops at its second point
// and gives 4.1. Blanks and tabs are skipped only before the sign.
double LeadingValue(const std::string& text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  std::string number;
  if (text[i] == '+' || text[i] == '-') number += text[i++];
  bool point = false;
  bool digits = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
  }
  return digits ? std::strtod(number.c_str(), nullptr) : 0;
}

void GetInfos() {
  DebugOut("GetInfos", kDebugEntry);
  const std::string nt_version = Read(kNtKey, "CurrentVersion");
  const std::string nt_product = Read(kNtKey, "ProductName");
  const std::string csd = Read(kNtKey, "CSDVersion");
  WinPlusVersion = Read(kNtKey, "Plus! VersionNumber");
  std::string rest = csd;
  // "Service Pack 2" loses its 12 letters and becomes " 2", and LeadingValue skips the blank to
  // give 2.
  const size_t sp = rest.find("Service Pack");
  if (sp != std::string::npos) rest.erase(sp, 12);
  WinServicePack = static_cast<int32_t>(LeadingValue(rest));
  IsWindowsNT = !nt_version.empty();
  if (IsWindowsNT) {
    DebugOut("GetInfos", 1);
    WinVersion = nt_version;
    WinProductName = (nt_product.empty() ? "Windows NT" : nt_product) + " (" + WinVersion + ")";
    WinServicePackText = csd;
  } else {
    DebugOut("GetInfos", 2);
    WinVersion = Read(k9xKey, "Version");
    // The match ignores case, because Lower is applied to a copy of the version text.
    if (Lower(WinVersion).find("millennium") != std::string::npos) {
      WinVersion = Read(k9xKey, "VersionNumber");
    }
    WinProductName = Read(k9xKey, "ProductName") + " (" + WinVersion + ")";
    WinServicePackText = Read(k9xKey, "SubVersionNumber");
    WinPlusVersion = Read(k9xKey, "Plus! VersionNumber");
    // The older branch sets the number to 0 even when a CSDVersion value exists.
    WinServicePack = 0;
  }
  WinVersionNumber = static_cast<float>(LeadingValue(WinVersion));
  DebugOut("GetInfos", kDebugExit);
}

void InitXPStyles() {}

}  // namespace common
