// Special folders of the desktop session, named by their Windows CSIDL
// numbers and answered from the XDG base and user directories.
//
//   0 Desktop         XDG_DESKTOP_DIR (user-dirs.dirs) or ~/Desktop
//   2 Programs        $XDG_DATA_HOME/applications
//   5 Personal        XDG_DOCUMENTS_DIR or ~/Documents
//   7 Startup         $XDG_CONFIG_HOME/autostart
//  13 My Music        XDG_MUSIC_DIR or ~/Music
//  14 My Video        XDG_VIDEOS_DIR or ~/Videos
//  26 AppData         $XDG_CONFIG_HOME or ~/.config
//  28 Local AppData   $XDG_DATA_HOME or ~/.local/share
//  32 Cache           $XDG_CACHE_HOME or ~/.cache
//  35 Common AppData  the first of $XDG_DATA_DIRS or /usr/local/share
//  38, 42 Program Files        the install prefix
//  39 My Pictures     XDG_PICTURES_DIR or ~/Pictures
//  40 Profile         $HOME
//  43, 44 Common Files         $FERNLINK_COMMON_FILES or <prefix>/share
// Any other number has no folder (empty text). Paths carry no trailing "/".
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string SpecialFolderPath(int32_t csidl);

// The folder that user-dirs.dirs text gives for a name such as
// "XDG_DESKTOP_DIR" ($HOME expanded); empty when it names none.
std::string UserDirFromConfig(const std::string& text, const std::string& name,
                              const std::string& home);

}  // namespace platform
