// UUCP-style lock files ("LCK..ttyUSB0" in /var/lock) that Linux serial
// programs use to keep out of each other's ports.
//
// A lock file holds the owner's process id as ten ASCII digits and a
// newline ("%10d\n"). Older programs wrote a 4-byte binary id; both are
// read. A lock whose process is gone is stale and is taken over. A lock is
// created atomically (a temporary file linked to the lock's name), so
// another program never reads it half written.
//
// The lock folder is FL_LOCK_DIR when set, else /var/lock. When the folder
// is missing or not writable the port is used without a lock file; the
// lock's note says so, for the debug log. One thread.
#pragma once

#include <string>
#include <string_view>

namespace platform::serial {

// The lock folder in use now (read at every call, so tests may move it).
std::string LockFolder();
// "LCK.." + the base name of the device ("/dev/ttyUSB0" -> "LCK..ttyUSB0").
std::string LockFileName(std::string_view device_path);
// The process id a lock file's content names, 0 when it names none.
int ParseLockPid(std::string_view content);
// The content of a lock file for `pid`.
std::string LockFileContent(int pid);

// Outcome of DeviceLock::Acquire.
enum class LockOutcome {
  kTaken,    // the lock file is ours until Release
  kBusy,     // a live process holds the port; note names the file and pid
  kWithout,  // no lock file could be made; the port may still be used
};

// The lock file of one device, held from Acquire until Release (or
// destruction).
class DeviceLock {
 public:
  DeviceLock() = default;
  ~DeviceLock();
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

  // Takes the lock for `device_path` (its real path, symlinks resolved, so
  // that programs opening the device under another name see the same lock).
  // A lock naming this process counts as busy: another port object of ours
  // holds the device.
  LockOutcome Acquire(const std::string& device_path);
  // Removes the lock file if it still names this process.
  void Release();

  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // What Acquire found: who holds the port, or why there is no lock file.
  const std::string& note() const { return note_; }

 private:
  std::string path_;  // the lock file we hold, "" when none
  std::string note_;
};

}  // namespace platform::serial
