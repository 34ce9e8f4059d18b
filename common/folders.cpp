/*
 * Finds a special folder by its CSIDL number. It asks the platform first and removes any NUL bytes
 * from the answer. When that leaves fewer than two characters, it falls back to the Shell Folders
 * registry value for the numbers that have a name there. A separator can be added to a non-empty
 * result.
 */
#include "common/folders.h"

#include <algorithm>

#include "common/debug.h"
#include "common/regedit.h"
#include "platform/folders.h"

namespace common {
namespace {

// Value names under "Shell Folders" for the numbers that have one.
const char* ShellFolderValueName(int32_t csidl) {
  // Only these numbers have a registry fall-back; any other number gives nullptr and an empty
  // path.
  switch (csidl) {
    case 0:
      return "Desktop";
    case 5:
      return "Personal";
    case 6:
      return "Favorites";
    case 13:
      return "My Music";
    case 26:
      return "AppData";
    case 28:
      return "Local AppData";
    case 32:
      return "Cache";
    case 35:
      return "Common AppData";
    case 39:
      return "My Pictures";
    default:
      return nullptr;
  }
}

std::string FromRegistry(int32_t csidl) {
  const char* name = ShellFolderValueName(csidl);
  if (name == nullptr) return "";
  // The plain key is searched before the Wow6432Node form, and inside each the current user comes
  // before the local machine; the first non-empty value wins.
  for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\"
                          "Shell Folders"}) {
    for (uint32_t hive : {kHkeyCurrentUser, kHkeyLocalMachine}) {
      std::string path = ReadRegValue(hive, key, name);
      if (!path.empty()) return path;
    }
  }
  return "";
}

}  // namespace

std::string GetSpecialFolder_(int32_t csidl, bool add_separator) {
  DebugOut("GetSpecialFolder_", kDebugEntry);
  DebugOut(std::to_string(csidl));
  std::string path = platform::SpecialFolderPath(csidl);
  path.erase(std::remove(path.begin(), path.end(), '\0'), path.end());
  // Fewer than two characters counts as unknown, so both an empty answer and a one-character
  // answer go to the registry.
  if (path.size() < 2) path = FromRegistry(csidl);
  // "/home/u/.config" becomes "/home/u/.config/"; an empty path stays empty.
  if (add_separator && !path.empty() && path.back() != '/') path += '/';
  DebugOut("GetSpecialFolder_", kDebugExit);
  return path;
}

}  // namespace common
