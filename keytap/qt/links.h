// The keypad's links to the outside: ExecApp (web links, mail addresses,
// documents through the desktop's handlers) and "Check for update" (hands
// over to the outside updater, which is given the product, the version and
// the update page). Neither throws; a failure does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keytap {

// The program's version: shown as "0.9.0", build 202.
inline constexpr int32_t kVersionMajor = 0;
inline constexpr int32_t kVersionMinor = 9;
inline constexpr int32_t kVersionRevision = 202;
inline constexpr const char* kProductName = "Fernlink Keytap";
inline constexpr const char* kUpdaterName = "ovUpdater";
inline constexpr const char* kUpdatePage = "https://www.orvale.example/keytap.html";
inline constexpr const char* kFamilyKey = "Software\\Kelvane\\Fernlink";

// "major.minor.0".
std::string VersionText();

// How a target is opened: the program and its arguments.
struct OpenCommand {
  std::string program;
  std::vector<std::string> args;
};
// Mail addresses ("mailto:") go to xdg-email when it is on the PATH
// (`xdg_email` its path, empty when missing), everything else to the
// desktop's opener through ShellEx (empty program).
OpenCommand ChooseOpener(const std::string& target, const std::string& xdg_email);
// ExecApp: opens `target`; the started task's id (ShellEx's result for the
// desktop opener), 0 on failure.
int32_t ExecApp(const std::string& target);

// Where the updater is: the program's folder, "<common files>/Orvale", then
// the family's "Path" folder; empty when none exists.
std::string FindUpdater(const std::string& program_dir, const std::string& common_files_dir,
                        const std::string& family_path);
// The updater's arguments: the product, the version, the update page.
std::vector<std::string> UpdaterArgs();
// "Check for update": starts the updater if one is found; false otherwise.
bool CheckForUpdate(const std::string& program_dir);

}  // namespace keytap
