// One connection manager per session: an exclusive lock on a file in the
// session's private runtime folder (platform/session.h).
//
// The lock is flock(2) on "ovConMan.lock". The kernel drops it when the
// holder's process ends however it ends, so a manager killed with SIGKILL
// leaves no stale lock behind; the descriptor is closed on exec, so the
// comm servers a manager starts never hold it. Sessions (FERNLINK_HOME)
// have their own runtime folders and so their own locks.
#pragma once

#include <string>

namespace conman {

inline constexpr const char* kInstanceLockFile = "ovConMan.lock";

class InstanceLock {
 public:
  enum class State { kHeld, kHeldByOther, kFailed };

  InstanceLock() = default;
  // Releases the lock.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Tries once, without waiting. kFailed with the reason in error() when
  // the session's runtime folder or the lock file cannot be used.
  State Acquire();
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

}  // namespace conman
