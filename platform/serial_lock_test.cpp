/*
 * Tests the lock-file helpers and DeviceLock against a scratch lock folder: how lock contents are
 * parsed and formatted, then what Acquire and Release do with our own, live, dead, zombie,
 * ownerless and symlinked locks, and with folders that are missing or not writable. The fixture
 * tests rely on ScopedLockFolder making LockFolder return its path, which the last test checks.
 * Holders are real processes made with fork: one that pauses until killed, one already reaped, and
 * one left a zombie. The unwritable-folder test runs Acquire in a child under another user and
 * reads the outcome back from the child's exit status.
 */
#include "platform/serial_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/testing/scoped_lock_folder.h"
#include "platform/testing/unprivileged_user.h"

namespace platform::serial {
namespace {

using platform::testing::ScopedLockFolder;

// name becomes the generated test's name through the lambda given to INSTANTIATE_TEST_SUITE_P, so
// it holds only letters and digits.
struct PidCase {
  const char* name;
  std::string content;
  int pid;
};

// The id's bytes in the machine's order, as older programs wrote them; on a little-endian machine
// 4321 (0x10E1) gives E1 10 00 00, whose zero fourth byte sends ParseLockPid down its binary
// branch.
std::string Binary(int pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

class ParseLockPidCases : public ::testing::TestWithParam<PidCase> {};

TEST_P(ParseLockPidCases, ReadsTheOwner) {
  EXPECT_EQ(ParseLockPid(GetParam().content), GetParam().pid);
}

// "1234" is also four bytes, but its last byte is '4', so it is read as text; "-5" has no leading
// digit; "99999999999" passes INT_MAX while digits are added; "   12x\n" leaves a non-blank "x"
// after the digits.
INSTANTIATE_TEST_SUITE_P(
    Contents, ParseLockPidCases,
    ::testing::Values(PidCase{"TenColumnsAndNewline", "      1234\n", 1234},
                      PidCase{"NoPadding", "1234\n", 1234}, PidCase{"NoNewline", "77", 77},
                      PidCase{"CarriageReturnToo", "  88\r\n", 88},
                      PidCase{"BinaryFourBytes", Binary(4321), 4321},
                      PidCase{"FourDigitsAreText", "1234", 1234}, PidCase{"Empty", "", 0},
                      PidCase{"OnlySpaces", "          \n", 0}, PidCase{"Letters", "pid\n", 0},
                      PidCase{"TrailingGarbage", "   12x\n", 0}, PidCase{"Negative", "-5\n", 0},
                      PidCase{"Zero", "0\n", 0}, PidCase{"TooLarge", "99999999999\n", 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(LockFileName, IsTheDeviceBaseName) {
  EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
  EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..3");
  EXPECT_EQ(LockFileName("ttyS1"), "LCK..ttyS1");
  // The id is right-aligned in ten columns: 42 gets eight spaces, and a ten-digit id fills the
  // width with no padding.
  EXPECT_EQ(LockFileContent(42), "        42\n");
  EXPECT_EQ(LockFileContent(1234567890), "1234567890\n");
}

// A process id that was just in use and is not any more.
int DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  // Reaping the child means the id names no process at all, not even a zombie.
  waitpid(child, nullptr, 0);
  return child;
}

// A process that lives until the test ends.
class LiveProcess {
 public:
  LiveProcess() : pid_(fork()) {
    if (pid_ == 0) {
      // The child sleeps here until the destructor's SIGKILL; the destructor's waitpid then reaps
      // it so no zombie outlives the test.
      pause();
      _exit(0);
    }
  }
  ~LiveProcess() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  int pid() const { return pid_; }

 private:
  pid_t pid_;
};

class DeviceLockTest : public ::testing::Test {
 protected:
  // The device need not exist: a lock names a device, it does not open it.
  const std::string device_ = "/dev/ttyFL0";
  // The base name of device_ after the last slash, as LockFileName builds it.
  const std::string name_ = "LCK..ttyFL0";
  ScopedLockFolder folder_;
};

TEST_F(DeviceLockTest, HoldsItsOwnLockUntilRelease) {
  DeviceLock lock;
  ASSERT_EQ(lock.Acquire(device_), LockOutcome::kTaken) << lock.note();
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.path(), folder_.File(name_));
  EXPECT_EQ(folder_.Read(name_), LockFileContent(getpid()));
  struct stat st {};
  ASSERT_EQ(stat(folder_.File(name_).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "other users' programs must read it";
  // Only the lock itself remains: the LTMP temporary was unlinked once it had been linked into
  // place.
  EXPECT_EQ(folder_.Count(), 1u) << "no temporary file left behind";
  lock.Release();
  EXPECT_FALSE(folder_.Exists(name_));
  EXPECT_EQ(folder_.Count(), 0u);
}

TEST_F(DeviceLockTest, ALiveOwnerKeepsThePort) {
  LiveProcess owner;
  folder_.Write(name_, LockFileContent(owner.pid()));
  DeviceLock lock;
  EXPECT_EQ(lock.Acquire(device_), LockOutcome::kBusy);
  EXPECT_FALSE(lock.held());
  EXPECT_NE(lock.note().find(folder_.File(name_)), std::string::npos) << lock.note();
  EXPECT_NE(lock.note().find("process " + std::to_string(owner.pid())), std::string::npos)
      << lock.note();
  EXPECT_EQ(folder_.Read(name_), LockFileContent(owner.pid())) << "left alone";
  EXPECT_EQ(folder_.Count(), 1u);
}

TEST_F(DeviceLockTest, AnotherPortObjectOfThisProcessKeepsThePort) {
  DeviceLock first;
  ASSERT_EQ(first.Acquire(device_), LockOutcome::kTaken);
  DeviceLock second;
  // The lock names getpid(), which ReadHolder always counts as in use; second never held a lock,
  // so its Release removes nothing.
  EXPECT_EQ(second.Acquire(device_), LockOutcome::kBusy);
  second.Release();
  EXPECT_EQ(folder_.Read(name_), LockFileContent(getpid())) << "the first one still holds it";
}

TEST_F(DeviceLockTest, StaleLocksOfDeadProcessesAreTakenOver) {
  const int dead = DeadPid();
  // Both the ten-column text form and the 4-byte binary form of the dead id are taken over; each
  // lock is released when it is destroyed at the end of its round.
  for (const std::string& stale : {LockFileContent(dead), Binary(dead)}) {
    folder_.Write(name_, stale);
    DeviceLock lock;
    ASSERT_EQ(lock.Acquire(device_), LockOutcome::kTaken) << lock.note();
    EXPECT_EQ(folder_.Read(name_), LockFileContent(getpid()));
  }
}

TEST_F(DeviceLockTest, ALockOfAKilledProcessNotYetReapedIsTakenOver) {
  // A killed comm server stays a zombie until its parent (often init)
  // reaps it; its port must be free at once.
  const pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  ASSERT_GT(zombie, 0);
  siginfo_t info{};
  // WNOWAIT collects the exit without reaping, so the child stays a zombie while Acquire runs; the
  // waitpid below reaps it.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  folder_.Write(name_, LockFileContent(zombie));
  DeviceLock lock;
  EXPECT_EQ(lock.Acquire(device_), LockOutcome::kTaken) << lock.note();
  waitpid(zombie, nullptr, 0);
}

TEST_F(DeviceLockTest, ALockWithoutOwnerIsBusyWhileFreshAndStaleLater) {
  folder_.Write(name_, "");  // another program between creating and writing it
  DeviceLock lock;
  // An empty file names no pid, and its modification time is within the five-second grace period,
  // so it counts as being written.
  EXPECT_EQ(lock.Acquire(device_), LockOutcome::kBusy);
  // Backdating the file by 60 seconds puts it past the grace period, so the second Acquire removes
  // it as stale and links its own lock.
  const timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder_.File(name_).c_str(), old, 0), 0);
  EXPECT_EQ(lock.Acquire(device_), LockOutcome::kTaken) << lock.note();
}

TEST_F(DeviceLockTest, ReleaseLeavesALockSomebodyElseTookOver) {
  DeviceLock lock;
  ASSERT_EQ(lock.Acquire(device_), LockOutcome::kTaken);
  LiveProcess other;
  // Overwriting the file with a live pid stands for another program taking the lock over; Release
  // sees a pid that is not its own and leaves the file.
  folder_.Write(name_, LockFileContent(other.pid()));
  lock.Release();
  EXPECT_EQ(folder_.Read(name_), LockFileContent(other.pid()));
}

TEST_F(DeviceLockTest, ASymlinkedDeviceIsLockedUnderItsRealName) {
  const std::string link = folder_.path() + "/by-id-link";
  // realpath resolves the link to /dev/null, so the lock is named after "null", not after the
  // link.
  ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
  DeviceLock lock;
  ASSERT_EQ(lock.Acquire(link), LockOutcome::kTaken);
  EXPECT_EQ(lock.path(), folder_.File("LCK..null"));
}

TEST(DeviceLock, GoesOnWithoutALockFileWhenTheFolderIsMissing) {
  ScopedLockFolder folder;
  const std::string missing = folder.path() + "/missing";
  // mkostemp fails in a folder that does not exist and ReadHolder finds no lock there, so the
  // outcome is kWithout.
  setenv("FL_LOCK_DIR", missing.c_str(), 1);
  DeviceLock lock;
  EXPECT_EQ(lock.Acquire("/dev/ttyFL0"), LockOutcome::kWithout);
  EXPECT_FALSE(lock.held());
  EXPECT_NE(lock.note().find(missing), std::string::npos) << lock.note();
  EXPECT_NE(lock.note().find("going on without"), std::string::npos) << lock.note();
}

TEST(DeviceLock, AFolderWeCannotWriteStillShowsOtherProgramsLocks) {
  const platform::testing::UnprivilegedUser user;
  if (!user.found) GTEST_SKIP() << "no user nobody to test as";
  ScopedLockFolder folder;
  LiveProcess owner;
  const int dead = DeadPid();
  // The lock content each round, and what a user who cannot write there
  // must conclude.
  const struct {
    std::string content;
    LockOutcome outcome;
  } rounds[] = {{LockFileContent(owner.pid()), LockOutcome::kBusy},
                {LockFileContent(dead), LockOutcome::kWithout},
                {"", LockOutcome::kWithout}};
  for (const auto& round : rounds) {
    // The folder is made writable again so the lock file can be changed, then made read-only so
    // the other user cannot create its temporary file.
    ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
    if (round.content.empty()) {
      unlink(folder.File("LCK..ttyFL0").c_str());
    } else {
      folder.Write("LCK..ttyFL0", round.content);
    }
    // Root owns the folder, or the user lost the right to write in it.
    if (geteuid() != 0) {
      ASSERT_EQ(chmod(folder.path().c_str(), 0555), 0);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 99 is no outcome value, so a failed user switch shows up as a mismatch.
      if (!user.Become()) _exit(99);
      DeviceLock lock;
      const LockOutcome outcome = lock.Acquire("/dev/ttyFL0");
      _exit(static_cast<int>(outcome));
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(round.outcome)) << round.content;
  }
  // Write permission is restored so the scratch folder can be removed.
  chmod(folder.path().c_str(), 0755);
}

TEST(DeviceLock, TheFolderIsVarLockUnlessMoved) {
  ScopedLockFolder folder;
  EXPECT_EQ(LockFolder(), folder.path());
  unsetenv("FL_LOCK_DIR");
  EXPECT_EQ(LockFolder(), "/var/lock");
}

}  // namespace
}  // namespace platform::serial
