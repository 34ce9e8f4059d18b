// The system's version as the programs ask for it, and start-up helpers.
//
// GetInfos reads HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" (or,
// without it, the Windows 95/98/Me key of the same name without " NT")
// into the process-wide values below. On Linux the
// registry store fills the NT key when it is created: version 6.3, no
// service pack, the distribution's name as product name.
#pragma once

#include <cstdint>
#include <string>

namespace common {

inline std::string WinVersion;          // "6.3", "5.1", "Windows 98", ...
inline float WinVersionNumber = 0;      // the number WinVersion starts with, else 0
inline bool IsWindowsNT = false;        // the NT version value exists
inline std::string WinProductName;      // product name + " (" + WinVersion + ")"
inline std::string WinServicePackText;  // "Service Pack 2", ...
inline int32_t WinServicePack = 0;      // the number in WinServicePackText (NT family)
inline std::string WinPlusVersion;      // "Plus! VersionNumber"

// Fills the values above; call at start-up.
void GetInfos();

// Prepares the common controls before the first window; nothing to do on
// Linux, where the toolkit styles its own widgets.
void InitXPStyles();

// The number a text starts with, read as Basic's Val does (blanks skipped,
// sign, digits, one decimal point); 0 when it starts with none.
double LeadingValue(const std::string& text);

}  // namespace common
