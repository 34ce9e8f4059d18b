/*
 * Takes the per-session instance lock by opening the lock file relative to the runtime folder's
 * descriptor and trying an exclusive flock once, without waiting. The descriptor is kept in fd_
 * only on success, so the destructor's close is what releases the lock, and a repeated Acquire
 * after success returns kHeld without opening the file again.
 */
#include "conman/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/session.h"

namespace conman {

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

InstanceLock::State InstanceLock::Acquire() {
  if (fd_ >= 0) return State::kHeld;
  const int dir = platform::RuntimeDirFd();
  if (dir < 0) {
    error_ = platform::SessionError();
    return State::kFailed;
  }
  const int fd = openat(dir, kInstanceLockFile, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open " + platform::RuntimeDir() + "/" + kInstanceLockFile + " (" +
             std::strerror(errno) + "); check that the session's runtime folder is writable";
    return State::kFailed;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return State::kHeldByOther;
    error_ = "cannot lock " + platform::RuntimeDir() + "/" + kInstanceLockFile + " (" +
             std::strerror(err) + "); check that the session's runtime folder supports locks";
    return State::kFailed;
  }
  fd_ = fd;
  return State::kHeld;
}

}  // namespace conman
