#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <stdlib.h>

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
