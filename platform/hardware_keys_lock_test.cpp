/*
 * Tests, each with fltest::TempHome, that the lock nests within a process and that the kernel
 * frees it when its holder dies.
 */
#include "platform/hardware_keys_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/session.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

// Whether another open of the lock file could take it now.
bool FreeForOthers() {
  const int fd = open((ConfigDir() + "/hardware-keys.lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  // A fresh open is a separate open file description, so its flock conflicts with the holder's
  // even in this process.
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

TEST(HardwareKeysLock, NestsWithinAProcessAndHoldsUntilTheOutermostEnds) {
  fltest::TempHome home;
  {
    HardwareKeysLock outer;
    ASSERT_TRUE(outer.held()) << outer.error();
    {
      HardwareKeysLock inner;
      EXPECT_TRUE(inner.held()) << inner.error();
    }
    // The inner holder has ended, but the outer one still keeps the file locked.
    EXPECT_FALSE(FreeForOthers());
  }
  EXPECT_TRUE(FreeForOthers());
}

TEST(HardwareKeysLock, AHolderThatDiesDoesNotKeepIt) {
  fltest::TempHome home;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  if (child == 0) {
    HardwareKeysLock lock;
    const char c = lock.held() ? 1 : 0;
    [[maybe_unused]] ssize_t n = write(ready[1], &c, 1);
    // The child waits until killed, so it never releases the lock itself.
    pause();
    _exit(0);
  }
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 1);
  EXPECT_FALSE(FreeForOthers());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const auto start = std::chrono::steady_clock::now();
  HardwareKeysLock lock;
  EXPECT_TRUE(lock.held()) << lock.error();
  // The lock is taken well within the wait limit, so the kernel released it on death rather than
  // the retry timing out.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kHardwareKeysLockWaitMs / 2));
}

}  // namespace
}  // namespace platform
