/*
 * Exercises the shared-memory module through its public calls, and through raw reads and writes of
 * /dev/shm files that plant or alter what a crashed process would leave. Each test first builds a
 * fltest::TempHome, which gives it its own session tag, so the counts from SweepAbandoned and
 * CountSessionObjects see only that test's objects. Forked children stand in for other users.
 * HoldingChild keeps what it opened until SIGKILL, so it dies without closing anything, and
 * InChild returns a child's exit code, or 128 plus the signal that ended it.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/session.h"
#include "platform/shared_memory_layout.h"
#include "platform/testing/tiny_tmpfs.h"
#include "tests/support/temp_home.h"

namespace platform::shm {
namespace {

// Always the default directory: tests that use these helpers must not set another object
// directory.
std::string DevShmPath(const std::string& name) { return "/dev/shm" + ObjectName(name); }

// A forked process that runs `body` and then keeps what it opened until it
// is killed: a user that dies without closing anything.
class HoldingChild {
 public:
  // Two pipes. `ready` carries one byte that tells whether body succeeded, and `hold` keeps the
  // child waiting until the parent closes its write end or kills it.
  template <typename Body>
  explicit HoldingChild(Body body) {
    int ready[2];
    int hold[2];
    // When a pipe cannot be made, pid_ stays -1 and ok() stays false.
    if (pipe(ready) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(hold[1]);
      const char ok = body() ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      char c = 0;
      // read returns 0 only when every write end of `hold` is closed. The child closed its own
      // end, so it waits on the parent's, keeping its objects open meanwhile.
      while (read(hold[0], &c, 1) != 0) {
      }
      // _exit skips atexit handlers, so the child never releases its records itself.
      _exit(0);
    }
    // The parent closes its copy of the `ready` write end before reading, so a child that dies
    // before writing makes the read return 0 instead of blocking.
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    char c = 0;
    // A failed fork (pid_ -1) or a child that died before writing reads as not ok.
    ok_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~HoldingChild() {
    Kill();
    if (hold_ >= 0) close(hold_);
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  void Kill() {
    if (pid_ <= 0) return;
    // SIGKILL runs no exit handler, so the child's user records stay in the tables as those of a
    // dead process.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    // pid_ 0 makes later calls, including the one from the destructor, do nothing.
    pid_ = 0;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ok_ = false;
};

// Runs `body` in a forked process; its exit code (128 + signal when a
// signal ended it).
template <typename Body>
int InChild(Body body) {
  // _exit with body's result skips the child's atexit handlers; a body that calls std::exit itself
  // runs them.
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // Example: a child ended by SIGBUS (7 on Linux x86) gives 135; a failed fork or wait gives -1.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Reads one user-table slot straight from the file, without the lock. Any failure gives a zeroed
// slot, which reads as free (pid 0).
layout::Slot ReadSlot(const std::string& name, size_t index) {
  layout::Slot slot{};
  const int fd = open(DevShmPath(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (pread(fd, &slot, sizeof slot, layout::kSlotsOffset + index * sizeof slot) != sizeof slot) {
      slot = layout::Slot{};
    }
    close(fd);
  }
  return slot;
}

// Overwrites one slot without the lock, to plant a record that the module itself would never
// write.
bool WriteSlot(const std::string& name, size_t index, const layout::Slot& slot) {
  const int fd = open(DevShmPath(name).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok =
      pwrite(fd, &slot, sizeof slot, layout::kSlotsOffset + index * sizeof slot) == sizeof slot;
  close(fd);
  return ok;
}

// Puts a file with `bytes` as content under the object's name, as a maker
// that died part way would leave it.
bool PlantFile(const std::string& path, const std::string& bytes) {
  // O_EXCL makes this fail when the name exists, so each plant needs the object removed first.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return ok;
}

TEST(SharedMemoryName, KeepsTheNameInsideTheSessionAndEncodesWhatPosixCannotHold) {
  fltest::TempHome home;
  const std::string prefix = "/fl-" + SessionTag() + "-";
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"ovCommX_In123456", "ovCommX_In123456"},
      {"FLDebug", "FLDebug"},
      {"ovCommMain.cursor", "ovCommMain.cursor"},
      {"a/b", "a%2Fb"},
      {"50%", "50%25"},
      {"with space", "with%20space"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectName(c.name), prefix + c.encoded) << c.name;
  EXPECT_NE(ObjectName("Name"), ObjectName("name")) << "names are case-sensitive";
  const std::string long_name(400, 'x');
  // 400 'x' would exceed NAME_MAX. The encoding keeps 180 characters and adds '~' and a hash, so
  // the name stays under 250.
  EXPECT_LT(ObjectName(long_name).size(), 250u);
  // Names that share their first 180 characters still differ, through the hash of the whole name.
  EXPECT_NE(ObjectName(long_name), ObjectName(long_name + "y"));
}

TEST(SharedMemory, CreatedObjectIsPrivateAndSeenByAnOpenerWithItsRealSize) {
  fltest::TempHome home;
  SharedMemory writer;
  ASSERT_TRUE(writer.Create("ovCommX_In42", 4096)) << strerror(errno);
  struct stat st {};
  ASSERT_EQ(stat(DevShmPath("ovCommX_In42").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(writer.Map());
  std::memcpy(writer.data() + 100, "hello", 5);

  SharedMemory reader;
  ASSERT_TRUE(reader.Open("ovCommX_In42"));
  ASSERT_TRUE(reader.Map());
  EXPECT_EQ(reader.size(), 4096u);
  EXPECT_EQ(std::memcmp(reader.data() + 100, "hello", 5), 0);
  // Byte 0 was never written, so it shows the zero fill that Reserve and WriteNew leave.
  EXPECT_EQ(reader.data()[0], 0) << "a new object starts zero-filled";
}

TEST(SharedMemory, CreateOpenAndOpenOrCreateReportWhatHappened) {
  fltest::TempHome home;
  SharedMemory a;
  EXPECT_FALSE(a.Open("missing"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Exists("missing"));

  bool created = false;
  ASSERT_TRUE(a.OpenOrCreate("obj", 8192, &created));
  EXPECT_TRUE(created);
  SharedMemory b;
  EXPECT_FALSE(b.Create("obj", 8192));
  EXPECT_EQ(errno, EEXIST);
  // Asks for only 100 bytes of the existing 8192-byte object: the open succeeds, and the size is
  // ignored.
  ASSERT_TRUE(b.OpenOrCreate("obj", 100, &created));
  EXPECT_FALSE(created);
  ASSERT_TRUE(b.Map());
  EXPECT_EQ(b.size(), 8192u) << "an opener maps what exists, not what it asked for";
  EXPECT_TRUE(Exists("obj"));
  // Size 0 is refused with EINVAL before any file is made.
  EXPECT_FALSE(a.Create("zero", 0));
}

TEST(SharedMemory, ObjectsOfOneSessionAreInvisibleToAnother) {
  std::string first_name;
  {
    fltest::TempHome first;
    SharedMemory m;
    ASSERT_TRUE(m.Create("ovCommMain", 4096));
    first_name = ObjectName("ovCommMain");
    // A second TempHome switches the session tag, so the same mapping name now gives another
    // object name.
    fltest::TempHome second;
    EXPECT_NE(ObjectName("ovCommMain"), first_name);
    EXPECT_FALSE(Exists("ovCommMain"));
  }
  struct stat st {};
  // Checked with the name saved inside the scope, because ObjectName depends on the session that
  // is active when it is called.
  EXPECT_NE(stat(("/dev/shm" + first_name).c_str(), &st), 0)
      << "the test home's objects are removed with it";
}

TEST(SharedMemory, UnlinkAndRemoveSessionObjectsLeaveOpenViewsWorking) {
  fltest::TempHome home;
  SharedMemory m;
  ASSERT_TRUE(m.Create("one", 4096));
  ASSERT_TRUE(m.Map());
  SharedMemory other;
  ASSERT_TRUE(other.Create("two", 4096));
  EXPECT_TRUE(Unlink("one"));
  EXPECT_FALSE(Exists("one"));
  // The name is gone already, so unlink fails with ENOENT.
  EXPECT_FALSE(Unlink("one"));
  m.data()[0] = 7;  // the view stays valid after the name is gone
  EXPECT_EQ(m.data()[0], 7);
  // Only "two" is still named. "one" was unlinked before, even though both handles still hold
  // their files open.
  EXPECT_EQ(RemoveSessionObjects(), 1);
  EXPECT_FALSE(Exists("two"));
}

TEST(SharedMemoryLifetime, TheLastUserToCloseRemovesTheObject) {
  fltest::TempHome home;
  SharedMemory a, b;
  ASSERT_TRUE(a.Create("ovCommX_In7", 4096));
  ASSERT_TRUE(b.Open("ovCommX_In7"));
  ASSERT_TRUE(b.Map());
  b.data()[0] = 9;
  a.Close();
  EXPECT_TRUE(Exists("ovCommX_In7")) << "b still has it open";
  SharedMemory c;
  // c is a second handle of this same process, so the process's slot goes to 2 handles and back to
  // 1, and the name stays.
  ASSERT_TRUE(c.Open("ovCommX_In7"));
  c.Close();
  EXPECT_TRUE(Exists("ovCommX_In7")) << "one of two handles of a process closed";
  b.Close();
  EXPECT_FALSE(Exists("ovCommX_In7"));
  EXPECT_EQ(CountSessionObjects(), 0);

  bool created = false;
  // A closed handle can be opened again.
  ASSERT_TRUE(c.OpenOrCreate("ovCommX_In7", 4096, &created));
  EXPECT_TRUE(created) << "an open by name after the end makes a new object";
  ASSERT_TRUE(c.Map());
  EXPECT_EQ(c.data()[0], 0);
}

TEST(SharedMemoryLifetime, AMovedHandleStillCountsOnceAndTheProcessEndReleasesWhatIsLeftOpen) {
  fltest::TempHome home;
  SharedMemory a;
  ASSERT_TRUE(a.Create("moved", 4096));
  SharedMemory b = std::move(a);
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): closing the moved-from
  a.Close();
  EXPECT_TRUE(Exists("moved"));
  b.Close();
  EXPECT_FALSE(Exists("moved"));

  // A process that ends with exit() leaves nothing, even for objects that
  // it never closed (as a Windows process's handles close with it).
  EXPECT_EQ(InChild([] {
              // Never deleted, so no destructor closes it; only the atexit handler registered by
              // Track releases it.
              static SharedMemory* leaked = new SharedMemory;
              if (!leaked->Create("never closed", 4096) || !leaked->Map()) return 1;
              // std::exit runs the atexit handlers, unlike the _exit that InChild uses for a
              // returned value.
              std::exit(0);
            }),
            0);
  EXPECT_FALSE(Exists("never closed"));
}

TEST(SharedMemoryLifetime, AnotherProcessKeepsTheObjectUntilItDiesAndTheSweepRemovesIt) {
  fltest::TempHome home;
  {
    SharedMemory mine;
    ASSERT_TRUE(mine.Create("ovCommMain", 4096));
    HoldingChild child([] {
      // static, because a local would be closed by its destructor when the body returns, before
      // the child starts to wait.
      static SharedMemory held;
      return held.Open("ovCommMain") && held.Map();
    });
    ASSERT_TRUE(child.ok());
    mine.Close();
    EXPECT_TRUE(Exists("ovCommMain")) << "the child has it open";
    // The child's record is alive, so the sweep keeps the object and returns 0.
    EXPECT_EQ(SweepAbandoned(), 0) << "a live user keeps it";
    EXPECT_TRUE(Exists("ovCommMain"));
    child.Kill();  // closes nothing
    EXPECT_TRUE(Exists("ovCommMain"));
    // The dead child's record no longer counts as live, so the sweep removes the name.
    EXPECT_EQ(SweepAbandoned(), 1);
    EXPECT_FALSE(Exists("ovCommMain"));
  }
  // A dead user does not keep the object from its last live user either.
  SharedMemory mine;
  ASSERT_TRUE(mine.Create("ovCommMain", 4096));
  HoldingChild child([] {
    static SharedMemory held;
    return held.Open("ovCommMain");
  });
  ASSERT_TRUE(child.ok());
  // The killed child's record stays in the table, but RemoveUser counts only live users, so mine's
  // Close is the last one and removes the name.
  child.Kill();
  mine.Close();
  EXPECT_FALSE(Exists("ovCommMain"));
}

TEST(SharedMemoryLifetime, AUserRecordWhosePidNowNamesAnotherProcessCountsAsDead) {
  fltest::TempHome home;
  SharedMemory m;
  ASSERT_TRUE(m.Create("reused", 4096));
  // Slot 0 holds Create's record of this process, with one handle.
  layout::Slot record = ReadSlot("reused", 0);
  ASSERT_EQ(record.pid, getpid());
  ASSERT_EQ(record.handles, 1u);
  // The same pid with another start time: a process that died, whose pid
  // the system has given to this process since.
  record.start_time += 1;
  ASSERT_TRUE(WriteSlot("reused", 0, record));
  // HasLiveUser finds no live record, so the object is removed even though m still holds its file.
  EXPECT_EQ(SweepAbandoned(), 1);
  EXPECT_FALSE(Exists("reused"));
}

TEST(SharedMemoryLifetime, AnObjectLeftUnsizedOrHalfMadeIsRepairedOrSwept) {
  fltest::TempHome home;
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty, its maker died before sizing it", ""},
      {"a header that is not whole", std::string(100, 'x')},
      {"a header that promises more than the file holds",
       [] {
         // A whole fixed part that claims 1 << 20 data bytes while the file holds only the
         // 4096-byte header: ValidDataSize sees 4096 < 4096 + 1048576 and gives 0.
         layout::Fixed f{layout::kMagic, layout::kVersion, 1 << 20,
                         static_cast<uint32_t>(layout::kHeaderSize),
                         static_cast<uint32_t>(layout::kSlotCount)};
         std::string bytes(layout::kHeaderSize, '\0');
         memcpy(bytes.data(), &f, sizeof f);
         return bytes;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(PlantFile(DevShmPath("ovCommX_Out5"), c.content));
    SharedMemory m;
    // Open passes a repair size of 0, so an unmade object counts as missing.
    EXPECT_FALSE(m.Open("ovCommX_Out5"));
    EXPECT_EQ(errno, ENOENT) << "nothing usable is there";
    bool created = false;
    // OpenOrCreate repairs the object in place, with max(8192, bytes past the header). Every case
    // here has a file of at most 4096 bytes, so 8192 is used.
    ASSERT_TRUE(m.OpenOrCreate("ovCommX_Out5", 8192, &created)) << strerror(errno);
    // A repair reports created: the data area is new.
    EXPECT_TRUE(created);
    ASSERT_TRUE(m.Map());
    EXPECT_EQ(m.size(), 8192u);
    // The last byte can be written because Reserve gave the file all its pages.
    m.data()[8191] = 1;
    SharedMemory other;
    ASSERT_TRUE(other.Open("ovCommX_Out5")) << "the repaired object is an object like any other";
    other.Close();
    m.Close();
    EXPECT_FALSE(Exists("ovCommX_Out5"));

    ASSERT_TRUE(PlantFile(DevShmPath("ovCommX_Out5"), c.content));
    // A file without a valid header has no live user, so the sweep removes it.
    EXPECT_EQ(SweepAbandoned(), 1);
    EXPECT_FALSE(Exists("ovCommX_Out5"));
  }

  // Half-made objects under a maker's private name: a dead maker's go, a
  // live maker's stay.
  SharedMemory live;
  ASSERT_TRUE(live.Create("live", 4096));
  // The live object's slot gives this process's pid and start time, which are used to build names
  // in the maker format.
  const layout::Slot me = ReadSlot("live", 0);
  const std::string dir = "/dev/shm/fl-" + SessionTag() + "-" + layout::kNewObjectMark;
  const std::string mine =
      dir + std::to_string(me.pid) + "-" + std::to_string(me.start_time) + "-9";
  // start_time + 1 makes IsAlive fail, as for a maker that has died.
  const std::string dead =
      dir + std::to_string(me.pid) + "-" + std::to_string(me.start_time + 1) + "-9";
  ASSERT_TRUE(PlantFile(mine, ""));
  ASSERT_TRUE(PlantFile(dead, ""));
  // Only the dead maker's file goes. "live" has a live user, and the name built from this
  // process's real start time counts as being made.
  EXPECT_EQ(SweepAbandoned(), 1);
  struct stat st {};
  EXPECT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_NE(stat(dead.c_str(), &st), 0);
  // The sweep keeps this file, so the test removes it itself.
  unlink(mine.c_str());
}

TEST(SharedMemoryLifetime, ManyProcessesOpeningAndClosingOneNameLeaveNothing) {
  fltest::TempHome home;
  constexpr int kProcesses = 6;
  constexpr int kRounds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kRounds; ++i) {
        // A new handle every round, closed by its destructor at the end of the round. The object
        // is removed and made again many times while the other processes open it, which drives
        // OpenOrCreate's retries.
        SharedMemory m;
        // The exit status says which step failed.
        if (!m.OpenOrCreate("ovCommMain", 8192, nullptr)) _exit(1);
        if (!m.Map()) _exit(2);
        if (m.size() != 8192) _exit(3);
        // Each child writes only its own byte, at index p.
        m.data()[p] = static_cast<uint8_t>(i);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "exit status " << WEXITSTATUS(status) << " (1 open or create, 2 map, 3 size)";
  }
  // Every process closed its last handle, so no object and no half-made file may be left.
  EXPECT_EQ(CountSessionObjects(), 0);
}

TEST(SharedMemory, TheOwnerAreaLiesOutsideTheDataArea) {
  fltest::TempHome home;
  SharedMemory a;
  ASSERT_TRUE(a.Create("areas", 4096));
  EXPECT_EQ(a.owner_area(), nullptr) << "not mapped yet";
  ASSERT_TRUE(a.Map());
  ASSERT_NE(a.owner_area(), nullptr);
  // Fills the whole owner area through a, so b's view can show whether any of it reached the data
  // area.
  memset(a.owner_area(), 0xff, SharedMemory::kOwnerAreaSize);
  SharedMemory b;
  ASSERT_TRUE(b.Open("areas"));
  ASSERT_TRUE(b.Map());
  EXPECT_EQ(b.owner_area()[0], 0xff);
  EXPECT_EQ(b.owner_area()[SharedMemory::kOwnerAreaSize - 1], 0xff);
  // The data area stays all zero, so the owner area does not overlap it.
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b.data()[i], 0) << i;
}

TEST(SharedMemorySpace, AFullDirectoryIsAnErrorAndAWriteIntoAMappingNeverFaults) {
  fltest::TempHome home;
  testing::TinyObjectDirectory tiny;
  if (!tiny.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  SharedMemory big;
  // 1 MiB does not fit in the tiny directory: posix_fallocate reports ENOSPC.
  EXPECT_FALSE(big.Create("ovCommMain", 1 << 20));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(big.OpenOrCreate("ovCommMain", 1 << 20, nullptr));
  EXPECT_EQ(errno, ENOSPC);
  // The private name is unlinked on failure too, so nothing is counted.
  EXPECT_EQ(CountSessionObjects(), 0) << "no half-made object is left";

  SharedMemory small;
  ASSERT_TRUE(small.Create("ovCommX_In1", 16384)) << strerror(errno);
  ASSERT_TRUE(small.Map());
  // Take every page that is left, then write the whole mapping: its pages
  // were reserved when it was made, so no write can fault.
  const std::string filler = tiny.dir() + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string page(4096, 'f');
  // Writes pages until the file system is full; the last write fails with ENOSPC.
  while (write(fd, page.data(), page.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
  // The writes run in a child, so a SIGBUS would end only the child, seen as a nonzero result. The
  // child shares the MAP_SHARED view that it inherited.
  EXPECT_EQ(InChild([&] {
              memset(small.data(), 0x5a, small.size());
              memset(small.owner_area(), 1, SharedMemory::kOwnerAreaSize);
              return 0;
            }),
            0)
      << "a write into the mapping raised a signal";
  // The parent sees the child's writes through the same shared view.
  EXPECT_EQ(small.data()[small.size() - 1], 0x5a);
  SharedMemory more;
  // No room is left for a new object either.
  EXPECT_FALSE(more.Create("ovCommX_Out1", 4096));
  EXPECT_EQ(errno, ENOSPC);
  unlink(filler.c_str());
}

TEST(SharedMemory, AnotherProcessSeesTheSameBytes) {
  fltest::TempHome home;
  SharedMemory m;
  ASSERT_TRUE(m.Create("shared", 4096));
  ASSERT_TRUE(m.Map());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory c;
    // The child opens its own handle. The view it inherited from m does not count it as a user.
    if (!c.Open("shared") || !c.Map()) _exit(1);
    c.data()[10] = 0x5a;
    // _exit skips the exit handler, so the child's record stays, but m remains a live user.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(m.data()[10], 0x5a);
}

TEST(SharedMemory, MovedObjectKeepsItsMapping) {
  fltest::TempHome home;
  SharedMemory a;
  ASSERT_TRUE(a.Create("moved", 4096));
  ASSERT_TRUE(a.Map());
  a.data()[1] = 3;
  SharedMemory b = std::move(a);
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the moved-from state
  EXPECT_FALSE(a.is_mapped());
  ASSERT_TRUE(b.is_mapped());
  EXPECT_EQ(b.data()[1], 3);
  EXPECT_EQ(b.name(), "moved");
}

}  // namespace
}  // namespace platform::shm
