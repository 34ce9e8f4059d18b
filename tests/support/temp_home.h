// A private FERNLINK_HOME for one test: every piece of session state (the
// registry store, the window table, shared memory) lives in a fresh folder
// that is removed afterwards. The serial ports' lock files (FL_LOCK_DIR) go
// to its "lock" subfolder, so a test never leaves any in /var/lock. The
// system bus is a dead address unless the test starts its own (a BlueZ
// mock): programs under test never see the machine's Bluetooth adapters.
#pragma once

#include <string>
#include <vector>

namespace fltest {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }

 private:
  // Sets `name` for the test's lifetime; the destructor restores it.
  void SetForTest(const char* name, const std::string& value);

  std::string path_;
  struct SavedVariable {
    const char* name;
    bool was_set;
    std::string value;
  };
  std::vector<SavedVariable> saved_;
};

// Folder of the built programs (ovCommX, flphonesim, flreg, ...): FL_BIN_DIR,
// else the folder of the running test program.
std::string BinDir();

}  // namespace fltest
