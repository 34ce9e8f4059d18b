/*
 * Takes the hardware-keys lock in two layers: a process-wide recursive mutex with a depth count,
 * and flock on a file in the settings folder. Only the outermost holder in a process opens and
 * flocks the file; nested holders on the same thread only raise the depth. The mutex stays locked
 * while a holder lives, so other threads wait on it with no time limit.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/hardware_keys_lock.h"
#include "platform/session.h"

namespace platform {
namespace {

struct ProcessLock {
  std::recursive_mutex mutex;  // threads of this process, and nesting
  int depth = 0;
  int fd = -1;
};

// Never destroyed: a lock may be released by an exit handler.
ProcessLock& TheLock() {
  // Allocated and never deleted, so no static destructor runs before an exit handler releases it.
  static ProcessLock& lock = *new ProcessLock;
  return lock;
}

std::string LockPath() { return ConfigDir() + "/hardware-keys.lock"; }

// Opens and locks the file; -1 with `error` set when it cannot.
int TakeFileLock(std::string* error) {
  const std::string path = LockPath();
  if (ConfigDir().empty()) {  // the session refused its settings folder
    *error = SessionError();
    return -1;
  }
  // O_CLOEXEC keeps the descriptor, and with it the lock, out of executed programs.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    *error = "cannot open the lock file " + path + ": " + strerror(errno) +
             "; check that the folder is yours and writable";
    return -1;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kHardwareKeysLockWaitMs);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // EWOULDBLOCK means another holder and EINTR an interruption; both retry, and any other error
    // fails at once.
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = "cannot lock " + path + ": " + strerror(errno);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = "another program has held the hardware keys (" + path + ") for more than " +
               std::to_string(kHardwareKeysLockWaitMs / 1000) +
               " s; try again, or end the program that hangs";
      break;
    }
    std::this_thread::sleep_for(pause);
    // Pauses double from 200 µs up to a cap of 5 ms.
    pause = std::min(pause * 2, std::chrono::microseconds(5000));
  }
  close(fd);
  return -1;
}

}  // namespace

HardwareKeysLock::HardwareKeysLock() {
  ProcessLock& lock = TheLock();
  lock.mutex.lock();
  if (lock.depth == 0) {
    lock.fd = TakeFileLock(&error_);
    if (lock.fd < 0) {
      // On failure the mutex is released so other threads can try, and held_ stays false.
      lock.mutex.unlock();
      return;
    }
  }
  ++lock.depth;
  held_ = true;
}

HardwareKeysLock::~HardwareKeysLock() {
  if (!held_) return;
  ProcessLock& lock = TheLock();
  if (--lock.depth == 0) {
    close(lock.fd);  // drops the flock
    lock.fd = -1;
  }
  lock.mutex.unlock();
}

}  // namespace platform
