/*
 * Finds an installed Bluetooth program from two registry reads. When the install key has a
 * non-empty ProductVersion, the answer is empty. Otherwise it takes the App Paths folder and
 * returns the program's full path if that file exists, trying a "/" join first and a "\" join
 * second.
 */
#include "portdiscovery/bluetooth_lite.h"

#include <sys/stat.h>

#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
namespace {

std::string FirstOf(const char* key, const char* wow_key, const char* name) {
  const std::string v = ReadHklm(key, name);
  // The first key's value wins; the Wow6432Node key is read only when the first gives an empty
  // text.
  return v.empty() ? ReadHklm(wow_key, name) : v;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // Only a regular file counts; a folder or a failed stat gives false.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string GetBlueSoleilInfo() {
  if (!FirstOf("SOFTWARE\\IVT Corporation\\BlueSoleil\\Install",
               "SOFTWARE\\Wow6432Node\\IVT Corporation\\BlueSoleil\\Install", "ProductVersion")
           .empty()) {
    return "";
  }
  const std::string path = FirstOf(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BlueSoleil.exe",
      "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BlueSoleil.exe",
      "Path");
  if (!path.empty()) {
    // Paths stored Windows-style use "\"; on this system files are found by "/".
    std::string program = path + "/BlueSoleil.exe";
    if (FileExists(program)) return program;
    if (FileExists(path + "\\BlueSoleil.exe")) return path + "\\BlueSoleil.exe";
  }
  return "";
}

}  // namespace portdiscovery
