/*
 * Opens targets and starts the updater by looking for executables on disk. Joined and IsExecutable
 * build and test the paths. OnPath walks $PATH for xdg-email, and ChooseOpener decides between
 * that handler and ShellEx. FindUpdater tries three folders in a fixed order for CheckForUpdate.
 */
#include "keytap/qt/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/debug.h"
#include "common/folders.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "platform/process.h"

namespace keytap {

namespace {

constexpr int32_t kCommonFilesFolder = 43;

// True only for a regular file this process may execute; a directory or an empty path fails.
bool IsExecutable(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

// An empty folder gives an empty path, which IsExecutable rejects, so a missing folder is skipped
// rather than turned into a root-relative name. For example, Joined("/a/", "x") is "/a/x", but
// Joined("", "x") is "".
std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return std::string();
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Walks the colon-separated PATH in order and returns the first executable match. An empty entry,
// as in "::" or a trailing ":", yields an empty folder and is skipped. After the last entry find
// gives npos, so substr takes the rest and the loop ends.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::string();
  std::string list = path;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find(':', start);
    const std::string dir = list.substr(start, end == std::string::npos ? end : end - start);
    std::string candidate = Joined(dir, name);
    if (IsExecutable(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

}  // namespace

std::string VersionText() {
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + ".0";
}

OpenCommand ChooseOpener(const std::string& target, const std::string& xdg_email) {
  OpenCommand c;
  // This is a search, not a prefix test: any target that contains "mailto:" goes to the mail
  // handler when one exists.
  if (target.find("mailto:") != std::string::npos && !xdg_email.empty()) {
    c.program = xdg_email;
    c.args = {target};
  }
  return c;
}

int32_t ExecApp(const std::string& target) {
  common::DebugOut("ExecApp", common::kDebugEntry);
  const OpenCommand c = ChooseOpener(target, OnPath("xdg-email"));
  int32_t task = 0;
  if (!c.program.empty()) {
    common::DebugOut("ExecApp: " + c.program + " " + target);
    task = platform::process::Start(c.program, c.args, common::kShowNormal).pid;
  } else {
    common::DebugOut("ExecApp: " + target);
    const int32_t r = common::ShellEx(target, "", common::kShowNormal);
    // A ShellEx result of 32 or less counts as failure and gives 0.
    task = r > 32 ? r : 0;
  }
  common::DebugOut("ExecApp", common::kDebugExit);
  return task;
}

std::string FindUpdater(const std::string& program_dir, const std::string& common_files_dir,
                        const std::string& family_path) {
  // The first executable match wins, so a copy in the program folder hides the other two.
  for (const std::string& candidate :
       {Joined(program_dir, kUpdaterName), Joined(Joined(common_files_dir, "Orvale"), kUpdaterName),
        Joined(family_path, kUpdaterName)}) {
    if (IsExecutable(candidate)) return candidate;
  }
  return std::string();
}

std::vector<std::string> UpdaterArgs() { return {kProductName, VersionText(), kUpdatePage}; }

bool CheckForUpdate(const std::string& program_dir) {
  const std::string updater =
      FindUpdater(program_dir, common::GetSpecialFolder_(kCommonFilesFolder, false),
                  common::ReadRegValue(common::kHkeyCurrentUser, kFamilyKey, "Path"));
  if (updater.empty()) return false;
  return platform::process::Start(updater, UpdaterArgs(), common::kShowNormal).pid > 0;
}

}  // namespace keytap
