// The Windows version keys of a Linux machine.
//
// Programs read their system's version from HKLM
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion". A new registry store gets
// these values once: an NT version recent enough that every caller takes its
// modern branch (6.3, no service pack) and the distribution's name as the
// product name.
#pragma once

#include <string>
#include <vector>

namespace platform::os_version {

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* kNtVersion = "6.3";

struct InitialValue {
  std::string path;  // below HKEY_LOCAL_MACHINE
  std::string name;
  std::string data;  // a string value
};

// The values a fresh store starts with.
std::vector<InitialValue> InitialValues();

// PRETTY_NAME of an os-release text (quotes and escapes removed); "Linux"
// when it has none.
std::string ProductNameFromOsRelease(const std::string& text);

}  // namespace platform::os_version
