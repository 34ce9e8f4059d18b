// Special folders by their CSIDL numbers (0 Desktop, 5 Personal,
// 26 AppData, 28 Local AppData, 35 Common AppData, 43 Common Files, ...).
#pragma once

#include <cstdint>
#include <string>

namespace common {

// The folder's path; with add_separator a trailing "/" is added to a
// non-empty path. The desktop session's folders come first (see
// platform/folders.h); a number it does not know is looked up under
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" (current
// user, local machine, then the Wow6432Node forms). Empty when unknown.
std::string GetSpecialFolder_(int32_t csidl, bool add_separator);

}  // namespace common
