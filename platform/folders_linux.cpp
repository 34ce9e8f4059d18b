/*
 * Answers special folder paths by CSIDL number from XDG environment variables, the user-dirs.dirs
 * file and the install prefix, falling back to folders under the home directory. Nothing is
 * cached: every call reads the environment again, and every user-dirs lookup rereads the file.
 * Trailing slashes are stripped last.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/folders.h"

#ifndef FL_INSTALL_PREFIX
#define FL_INSTALL_PREFIX "/usr/local"
#endif

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset and an empty variable both come back empty, and callers treat them alike.
  return value != nullptr ? value : "";
}

std::string Home() {
  const std::string home = Env("HOME");
  // HOME unset or empty falls back to /tmp, so every path built from it stays absolute.
  return home.empty() ? "/tmp" : home;
}

// XDG variables count only when they hold an absolute path.
std::string XdgOr(const char* name, const std::string& fallback) {
  const std::string value = Env(name);
  // For example, XDG_CONFIG_HOME=conf is ignored and the fallback is used.
  return !value.empty() && value[0] == '/' ? value : fallback;
}

std::string ConfigHome() { return XdgOr("XDG_CONFIG_HOME", Home() + "/.config"); }
std::string DataHome() { return XdgOr("XDG_DATA_HOME", Home() + "/.local/share"); }

std::string UserDir(const char* name, const char* fallback) {
  // When the file cannot be opened the text stays empty, UserDirFromConfig finds nothing and the
  // fallback applies: HOME=/home/u gives /home/u/Desktop.
  std::ifstream in(ConfigHome() + "/user-dirs.dirs");
  std::ostringstream text;
  if (in) text << in.rdbuf();
  const std::string dir = UserDirFromConfig(text.str(), name, Home());
  return dir.empty() ? Home() + "/" + fallback : dir;
}

std::string CommonAppData() {
  const std::string dirs = Env("XDG_DATA_DIRS");
  // Without a colon, find gives npos and the whole variable is taken; an empty or relative first
  // entry, as in ":/usr/share", falls back without trying later entries.
  const std::string first = dirs.substr(0, dirs.find(':'));
  return !first.empty() && first[0] == '/' ? first : "/usr/local/share";
}

std::string CommonFiles() {
  const std::string dir = Env("FERNLINK_COMMON_FILES");
  // Unlike the XDG variables, this one is taken as it is, even when relative.
  return !dir.empty() ? dir : std::string(FL_INSTALL_PREFIX) + "/share";
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string UserDirFromConfig(const std::string& text, const std::string& name,
                              const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The name must be followed at once by '=', so "XDG_DESKTOP_DIR =" and "XDG_DESKTOP_DIRS=" do
    // not match.
    if (line.compare(start, name.size() + 1, name + "=") != 0) continue;
    std::string value = line.substr(start + name.size() + 1);
    // A quoted value keeps the text between the first two quotes: "$HOME/Desk" # x gives
    // $HOME/Desk. With no closing quote it keeps everything after the opening one.
    if (value.size() >= 2 && value.front() == '"') {
      value = value.substr(
          1, value.find('"', 1) == std::string::npos ? std::string::npos : value.find('"', 1) - 1);
    }
    if (value.rfind("$HOME", 0) == 0) value.replace(0, 5, home);
    // The first matching line decides; a relative value returns empty rather than reading on.
    if (value.empty() || value[0] != '/') return "";
    return value;
  }
  return "";
}

std::string SpecialFolderPath(int32_t csidl) {
  std::string path;
  switch (csidl) {
    case 0:
      path = UserDir("XDG_DESKTOP_DIR", "Desktop");
      break;
    case 2:
      path = DataHome() + "/applications";
      break;
    case 5:
      path = UserDir("XDG_DOCUMENTS_DIR", "Documents");
      break;
    case 7:
      path = ConfigHome() + "/autostart";
      break;
    case 13:
      path = UserDir("XDG_MUSIC_DIR", "Music");
      break;
    case 14:
      path = UserDir("XDG_VIDEOS_DIR", "Videos");
      break;
    case 26:
      path = ConfigHome();
      break;
    case 28:
      path = DataHome();
      break;
    case 32:
      path = XdgOr("XDG_CACHE_HOME", Home() + "/.cache");
      break;
    case 35:
      path = CommonAppData();
      break;
    case 38:
    case 42:
      path = FL_INSTALL_PREFIX;
      break;
    case 39:
      path = UserDir("XDG_PICTURES_DIR", "Pictures");
      break;
    case 40:
      path = Home();
      break;
    case 43:
    case 44:
      path = CommonFiles();
      break;
    default:
      return "";
  }
  return WithoutTrailingSlash(path);
}

}  // namespace platform
