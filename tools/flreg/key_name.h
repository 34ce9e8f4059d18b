// Key names as users type them: "HKCU\Software\Orvale\CommServer" or
// "HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM".
#pragma once

#include <cstdint>
#include <string>

namespace flreg {

struct KeyName {
  uint32_t hive = 0;
  std::string path;  // below the hive, without leading or trailing "\"
};

// Splits a full key name into hive and path (hive names ignore case; "/"
// is not a separator). False when the hive is not HKCU, HKLM or their long
// forms, or the text is empty.
bool ParseKeyName(const std::string& text, KeyName* key);

// "HKCU\path" or "HKLM\path" (just the hive for the root).
std::string FormatKeyName(const KeyName& key);

}  // namespace flreg
