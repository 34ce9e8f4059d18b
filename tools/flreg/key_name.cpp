/*
 * Converts between typed key names and KeyName. The text before the first backslash picks the
 * hive, ignoring case, and the rest becomes the path with its outer backslashes removed.
 * FormatKeyName always writes the short hive name, so "HKEY_LOCAL_MACHINE\A\" parses and formats
 * back as "HKLM\A".
 */
#include "tools/flreg/key_name.h"

#include <strings.h>

#include "platform/registry.h"

namespace flreg {
namespace reg = platform::registry;

bool ParseKeyName(const std::string& text, KeyName* key) {
  const size_t slash = text.find('\\');
  const std::string hive = text.substr(0, slash);
  // With no backslash the path is empty, which is the hive root. Empty text leaves an empty hive
  // name, which matches neither hive.
  std::string path = slash == std::string::npos ? "" : text.substr(slash + 1);
  if (strcasecmp(hive.c_str(), "HKCU") == 0 || strcasecmp(hive.c_str(), "HKEY_CURRENT_USER") == 0) {
    key->hive = reg::kCurrentUser;
  } else if (strcasecmp(hive.c_str(), "HKLM") == 0 ||
             strcasecmp(hive.c_str(), "HKEY_LOCAL_MACHINE") == 0) {
    key->hive = reg::kLocalMachine;
  } else {
    return false;
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  // Only outer backslashes are stripped; "HKCU\A\\B" keeps the doubled one inside its path.
  key->path = path;
  return true;
}

std::string FormatKeyName(const KeyName& key) {
  // Any hive value other than reg::kLocalMachine is written as HKCU.
  const std::string hive = key.hive == reg::kLocalMachine ? "HKLM" : "HKCU";
  return key.path.empty() ? hive : hive + "\\" + key.path;
}

}  // namespace flreg
