// A private FERNLINK_HOME for one test: every piece of session state (the
// registry store, the window table, shared memory) lives in a fresh folder
// that is removed afterwards. The serial ports' lock files (FL_LOCK_DIR) go
// to its "lock" subfolder, so a test never leaves any in /var/lock.
#pragma once

#include <string>

namespace fltest {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  bool had_previous_ = false;
  std::string previous_lock_dir_;
  bool had_previous_lock_dir_ = false;
};

// Folder of the built programs (ovCommX, flphonesim, flreg, ...): FL_BIN_DIR,
// else the folder of the running test program.
std::string BinDir();

}  // namespace fltest
