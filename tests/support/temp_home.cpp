#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/shared_memory.h"

namespace fltest {

TempHome::TempHome() {
  char tmpl[] = "/tmp/fltest-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  path_ = dir;
  SetForTest("FERNLINK_HOME", path_);
  const std::string lock_dir = path_ + "/lock";
  mkdir(lock_dir.c_str(), 0700);
  SetForTest("FL_LOCK_DIR", lock_dir);
  SetForTest("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path_ + "/no-system-bus");
  platform::registry::CloseStore();
  platform::ResetSessionForTests();
}

TempHome::~TempHome() {
  platform::registry::CloseStore();
  // Shared memory lives outside the folder: remove this home's objects too.
  if (!path_.empty()) platform::shm::RemoveSessionObjects();
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->was_set) {
      setenv(it->name, it->value.c_str(), 1);
    } else {
      unsetenv(it->name);
    }
  }
  platform::ResetSessionForTests();
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

void TempHome::SetForTest(const char* name, const std::string& value) {
  const char* old = getenv(name);
  saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
  setenv(name, value.c_str(), 1);
}

std::string BinDir() {
  // Test programs are built beside the programs they start, so a test run
  // by hand (without ctest setting FL_BIN_DIR) finds them too.
  const char* dir = getenv("FL_BIN_DIR");
  return dir ? dir : platform::process::ExecutableDir();
}

}  // namespace fltest
