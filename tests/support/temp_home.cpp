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
  if (const char* old = getenv("FERNLINK_HOME")) {
    previous_ = old;
    had_previous_ = true;
  }
  setenv("FERNLINK_HOME", path_.c_str(), 1);
  if (const char* old = getenv("FL_LOCK_DIR")) {
    previous_lock_dir_ = old;
    had_previous_lock_dir_ = true;
  }
  const std::string lock_dir = path_ + "/lock";
  mkdir(lock_dir.c_str(), 0700);
  setenv("FL_LOCK_DIR", lock_dir.c_str(), 1);
  platform::registry::CloseStore();
  platform::ResetSessionForTests();
}

TempHome::~TempHome() {
  platform::registry::CloseStore();
  // Shared memory lives outside the folder: remove this home's objects too.
  if (!path_.empty()) platform::shm::RemoveSessionObjects();
  if (had_previous_) {
    setenv("FERNLINK_HOME", previous_.c_str(), 1);
  } else {
    unsetenv("FERNLINK_HOME");
  }
  if (had_previous_lock_dir_) {
    setenv("FL_LOCK_DIR", previous_lock_dir_.c_str(), 1);
  } else {
    unsetenv("FL_LOCK_DIR");
  }
  platform::ResetSessionForTests();
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string BinDir() {
  // Test programs are built beside the programs they start, so a test run
  // by hand (without ctest setting FL_BIN_DIR) finds them too.
  const char* dir = getenv("FL_BIN_DIR");
  return dir ? dir : platform::process::ExecutableDir();
}

}  // namespace fltest
