// The store's file on disk: damaged stores are refused, never reset;
// read-only stores are read; folder modes stay as their owner set them;
// write transactions; enumeration walks while the store changes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/registry_wal.h"
#include "platform/session.h"
#include "tests/support/temp_home.h"

namespace platform::registry {
namespace {

constexpr const char* kKey = "Software\\Orvale\\CommServer";

// Goes through the public API, so any failed query, not only a missing value, reads as
// "<missing>".
std::string ValueData(const std::string& name) {
  Value v;
  return QueryValue(kCurrentUser, kKey, name, &v) == kSuccess ? v.data : "<missing>";
}

// Stops at the first result other than kSuccess, so an error mid-walk looks like the end of the
// list.
std::vector<std::string> ValueNames(Hive hive, const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; EnumValue(hive, path, i, &name) == kSuccess; ++i) names.push_back(name);
  return names;
}

// Keeps only the permission bits; -1 when stat fails.
int ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// -1 for a missing file, so a log that is absent both before and after still compares equal in the
// damage test.
off_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// XOR with a nonzero constant always changes the byte, whatever it held, so any checksum covering
// it no longer matches. pread and pwrite leave the rest of the file and its size as they were.
void FlipByte(const std::string& path, off_t at) {
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0) << path;
  unsigned char b = 0;
  ASSERT_EQ(pread(fd, &b, 1, at), 1);
  b ^= 0x5a;
  ASSERT_EQ(pwrite(fd, &b, 1, at), 1);
  close(fd);
}

// Runs `body` in a child process; what it returns (empty when all held)
// comes back to the test.
std::string InChild(const std::function<std::string()>& body) {
  // A pipe carries the child's answer back as bytes. Any connection or state the child opens ends
  // with it.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(pipe_fds[0]);
    const std::string found = body();
    const ssize_t written = write(pipe_fds[1], found.data(), found.size());
    // _exit skips atexit handlers and static destructors, so the child does not tear down state it
    // inherited through fork. Exit status 1 marks a short write, which the parent then reports.
    _exit(written == static_cast<ssize_t>(found.size()) ? 0 : 1);
  }
  // The parent must drop its own copy of the write end, or read below would never see end of file.
  close(pipe_fds[1]);
  std::string found;
  char buf[512];
  // Reads until end of file. A body that ends the child with its own _exit(0) yields an empty
  // answer, which counts as success.
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) found.append(buf, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A crash, a signal or a short write adds text, so the result can never be the empty string that
  // means success.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (child failed)";
  return found;
}

// Root ignores permissions, so tests of them run as "nobody" when the test
// runs as root: the home is handed over and the child drops privileges.
class Unprivileged {
 public:
  explicit Unprivileged(const std::string& home) : home_(home) {
    // Not running as root: permissions already apply to this user, so nothing is handed over or
    // dropped.
    if (geteuid() != 0) {
      usable_ = true;
      return;
    }
    const passwd* pw = getpwnam("nobody");
    // Without a "nobody" user, usable_ stays false and callers skip.
    if (pw == nullptr) return;
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    std::error_code ec;
    // Set before the first lchown, so the destructor hands back whatever was already given away,
    // even if a later lchown fails.
    drop_ = true;
    // lchown changes a symbolic link itself, not its target, so nothing outside the home changes
    // owner.
    if (lchown(home.c_str(), uid_, gid_) != 0) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, ec)) {
      if (lchown(entry.path().c_str(), uid_, gid_) != 0) return;
    }
    // An error while walking the tree leaves some files possibly still owned by root, so the
    // permission tests cannot rely on them.
    usable_ = !ec;
  }
  // Gives the home tree back to the real user and group of this process.
  ~Unprivileged() {
    if (!drop_) return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_, ec)) {
      (void)lchown(entry.path().c_str(), getuid(), getgid());
    }
    (void)lchown(home_.c_str(), getuid(), getgid());
  }
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

  bool usable() const { return usable_; }

  std::string Run(const std::function<std::string()>& body) const {
    return InChild([&]() -> std::string {
      // Order matters. Supplementary groups and the group id can only be changed while still root,
      // so setuid comes last. Any failure becomes the child's answer instead of running the body
      // with root rights.
      if (drop_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) {
        return "cannot drop privileges";
      }
      return body();
    });
  }

 private:
  std::string home_;
  bool usable_ = false;
  bool drop_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

class RegistryFile : public ::testing::Test {
 protected:
  // Values "a", "b" and "c" committed by a process that died without
  // closing the store: they are in the write-ahead log only.
  void LeaveChangesInTheLog() {
    // Writing "before" and closing first leaves that value in the main file, so only a, b and c
    // are left in the log.
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "before", kString, "0"), kSuccess);
    CloseStore();  // the last connection folds the log into the file
    ASSERT_EQ(InChild([] {
                for (const char* name : {"a", "b", "c"}) {
                  if (SetValue(kCurrentUser, kKey, name, kString, name) != kSuccess) return "write";
                }
                // The child leaves with no output and exit 0, so InChild returns "".
                _exit(0);  // no close: the log keeps the changes
                return "";
              }),
              "");
    // A non-empty log shows that the committed changes really stayed there.
    ASSERT_GT(SizeOf(StorePath() + "-wal"), 0);
  }

  fltest::TempHome home_;
};

// Every way a store can be damaged is refused with the file's name and how
// to restore it; the file itself is left exactly as it was.
TEST_F(RegistryFile, DamagedStoresAreRefusedNotReset) {
  // Each case names the damage, makes it, and gives part of the message expected on stderr.
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* says;
  } cases[] = {
      {"file cut to 0 bytes", [] { ASSERT_EQ(truncate(StorePath().c_str(), 0), 0); },
       "the file is empty"},
      {"file of garbage",
       [] { std::ofstream(StorePath(), std::ios::trunc) << std::string(8192, 'x'); },
       "not a database"},
      {"log header damaged",
       [this] {
         // Byte 16 lies inside the 32-byte log header that SQLite's WAL format covers with a
         // checksum.
         LeaveChangesInTheLog();
         FlipByte(StorePath() + "-wal", 16);
       },
       "-wal holds changes that cannot be applied (its header checksum"},
      {"log frame damaged before later commits",
       [this] {
         LeaveChangesInTheLog();
         // This byte lies past the 32-byte log header and the 24-byte header of the first frame,
         // 100 bytes into that frame's page. Frames of later commits still follow it.
         FlipByte(StorePath() + "-wal", 32 + 24 + 100);
       },
       "-wal holds changes that cannot be applied (a damaged frame at byte 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes sure a valid database exists before it is damaged.
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kSuccess);
    CloseStore();
    c.damage();
    // LeaveChangesInTheLog uses the store in this process. Closing makes the calls below reopen
    // and meet the damage.
    CloseStore();
    // Sizes taken before the failing calls. The same sizes afterwards show the store was neither
    // reset nor had its log folded in.
    const off_t size = SizeOf(StorePath());
    const off_t wal_size = SizeOf(StorePath() + "-wal");
    testing::internal::CaptureStderr();
    Value v;
    EXPECT_EQ(QueryValue(kCurrentUser, kKey, "x", &v), kStoreFailed);
    // Both calls meet the same failure. Report prints only when a message differs from the last
    // one, so the stderr check below sees one line.
    EXPECT_EQ(SetValue(kCurrentUser, kKey, "y", kString, "2"), kStoreFailed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(StorePath()), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_NE(err.find("flreg import your last export"), std::string::npos) << err;
    // The first newline is the last character: exactly one line, ended.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
    EXPECT_EQ(SizeOf(StorePath()), size);
    EXPECT_EQ(SizeOf(StorePath() + "-wal"), wal_size);
    // Moved aside, the next run starts afresh.
    CloseStore();
    // The -shm file goes too, so the next case writes a new store from nothing.
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((StorePath() + suffix).c_str());
  }
}

TEST_F(RegistryFile, ChangesLeftInTheLogAreRead) {
  LeaveChangesInTheLog();
  // Values come in creation order: "before" from the file, then the three commits read from the
  // log.
  EXPECT_EQ(ValueNames(kCurrentUser, kKey), (std::vector<std::string>{"before", "a", "b", "c"}));
}

// A log whose last frame was cut short (a writer killed mid-commit) loses
// that commit only, as SQLite intends; it is not taken for damage.
TEST_F(RegistryFile, TornLastFrameIsNotDamage) {
  LeaveChangesInTheLog();
  const std::string wal = StorePath() + "-wal";
  // Cutting 100 bytes leaves the final frame incomplete. Its commit (c) is dropped, earlier ones
  // such as a stay, and the store still accepts writes.
  ASSERT_EQ(truncate(wal.c_str(), SizeOf(wal) - 100), 0);
  EXPECT_EQ(ValueData("before"), "0");
  EXPECT_EQ(ValueData("a"), "a");
  EXPECT_EQ(ValueData("c"), "<missing>");
  EXPECT_EQ(SetValue(kCurrentUser, kKey, "after", kString, "1"), kSuccess);
}

// Opening while other processes write (and their log fills, is folded into
// the file and starts over) never takes the live log for a damaged one.
TEST_F(RegistryFile, LiveLogIsNeverTakenForDamage) {
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kSuccess);
  CloseStore();
  constexpr int kWriters = 3;
  std::vector<pid_t> writers;
  // Three writers each make 1500 writes of 3000 bytes, while this process keeps reopening the
  // store.
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 1500; ++i) {
        // i % 50 makes each writer rewrite the same 50 names, for example w1-0 to w1-49.
        const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i % 50);
        if (SetValue(kCurrentUser, kKey, name, kBinary, std::string(3000, 'a' + i % 26)) !=
            kSuccess) {
          _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(child);
  }
  int opens = 0;
  // Each round closes, reopens and reads "x", which must never fail, then reaps finished writers.
  // A reaped writer is set to 0, so it is skipped and never waited on twice.
  for (bool running = true; running; ++opens) {
    CloseStore();
    testing::internal::CaptureStderr();
    const std::string x = ValueData("x");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(x, "1") << err;
    running = false;
    for (pid_t& child : writers) {
      int status = 0;
      if (child == 0) continue;
      // With WNOHANG, waitpid returns 0 while the child still runs.
      if (waitpid(child, &status, WNOHANG) == 0) {
        running = true;
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      child = 0;
    }
  }
  // opens is 1 if every writer had already finished after the first open. More than one means the
  // store was reopened while a writer was still running.
  EXPECT_GT(opens, 1);
}

TEST(RegistryWal, ShortOrMissingLogsAreUsable) {
  const std::string bytes(20, 'x');
  // Serves reads from 20 bytes; any read past them fails, as it would for a file that short.
  const WalReader read = [&](uint64_t offset, size_t length, unsigned char* out) {
    if (offset + length > bytes.size()) return false;
    std::copy_n(bytes.data() + offset, length, out);
    return true;
  };
  EXPECT_EQ(CheckWal(0, read).state, WalState::kUsable);
  // 20 bytes is less than the 32-byte header, so the log holds nothing to check or apply.
  EXPECT_EQ(CheckWal(20, read).state, WalState::kUsable);  // no room for a header
  // A missing log file counts as no log.
  EXPECT_EQ(CheckWalFile("/nonexistent/registry.db-wal").state, WalState::kUsable);
}

TEST_F(RegistryFile, FolderModeChosenByTheUserIsKept) {
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kSuccess);
  EXPECT_EQ(ModeOf(ConfigDir()), 0700);  // made by us: private
  CloseStore();
  // The owner widens the folder to 0750. Reopening and writing must not narrow it again, and the
  // file stays 0600.
  ASSERT_EQ(chmod(ConfigDir().c_str(), 0750), 0);
  EXPECT_EQ(ValueData("x"), "1");
  EXPECT_EQ(SetValue(kCurrentUser, kKey, "y", kString, "2"), kSuccess);
  CloseStore();
  EXPECT_EQ(ValueData("y"), "2");
  EXPECT_EQ(ModeOf(ConfigDir()), 0750);
  EXPECT_EQ(ModeOf(StorePath()), 0600);
}

// A store its user may not write is still read, as that user: its folder
// and file keep their modes, nothing is written beside it, and changes are
// refused with a message.
TEST_F(RegistryFile, ReadOnlyStoreCanBeQueried) {
  struct Case {
    const char* what;
    int file_mode;
    int dir_mode;
    bool changes_in_log;
  } cases[] = {
      {"file without write permission", 0400, 0700, false},
      {"folder without write permission", 0600, 0500, false},
      {"neither", 0400, 0500, false},
      {"folder without write permission, changes in the log", 0600, 0500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kSuccess);
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "y", kString, "2"), kSuccess);
    CloseStore();
    // In the last case a, b and c live only in the log, so the expected list adds them after x and
    // y, in creation order.
    if (c.changes_in_log) LeaveChangesInTheLog();
    const std::vector<std::string> expected =
        c.changes_in_log ? std::vector<std::string>{"x", "y", "before", "a", "b", "c"}
                         : std::vector<std::string>{"x", "y"};
    const Unprivileged user(home_.path());
    // GTEST_SKIP returns from the test, so the remaining cases are skipped as well.
    if (!user.usable()) GTEST_SKIP() << "no unprivileged user to test permissions with";
    const std::string dir = ConfigDir();
    ASSERT_EQ(chmod(StorePath().c_str(), c.file_mode), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.dir_mode), 0);
    // Entries counted before the child runs, so any file it makes beside the store, such as a new
    // -shm, shows up as a larger count.
    const auto before = std::distance(std::filesystem::directory_iterator(dir),
                                      std::filesystem::directory_iterator());
    // The checks run in a child as the unprivileged user. Each failed check adds text to the
    // answer, which is empty when all held.
    const std::string found = user.Run([&]() -> std::string {
      std::string wrong;
      if (ValueData("x") != "1") wrong += " x reads " + ValueData("x") + ";";
      if (ValueNames(kCurrentUser, kKey) != expected) wrong += " wrong value names;";
      testing::internal::CaptureStderr();
      if (SetValue(kCurrentUser, kKey, "z", kString, "3") != kStoreFailed) {
        wrong += " a change went through;";
      }
      WriteTransaction transaction;
      // Even starting a transaction must fail on a read-only store.
      if (transaction.status() != kStoreFailed) wrong += " a transaction began;";
      const std::string err = testing::internal::GetCapturedStderr();
      // The refusals must say why, not only fail.
      if (err.find("it is read-only") == std::string::npos) wrong += " message: " + err;
      CloseStore();
      return wrong;
    });
    EXPECT_EQ(found, "");
    EXPECT_EQ(ModeOf(dir), c.dir_mode);
    EXPECT_EQ(ModeOf(StorePath()), c.file_mode);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              before)
        << "files made beside a read-only store";
    // The folder needs its write permission back before the unlink; then the next case starts from
    // a new store.
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((StorePath() + suffix).c_str());
  }
}

// Changes in the log of a store nobody may write cannot be read without
// the log's index: an error that says so, not a store without them.
TEST_F(RegistryFile, ReadOnlyStoreWhoseLogCannotBeReadIsAnError) {
  LeaveChangesInTheLog();
  // The store keeps its log but loses the -shm index. The folder set to 0500 below stops the child
  // from making a new one.
  ASSERT_EQ(unlink((StorePath() + "-shm").c_str()), 0);
  const Unprivileged user(home_.path());
  if (!user.usable()) GTEST_SKIP() << "no unprivileged user to test permissions with";
  ASSERT_EQ(chmod(ConfigDir().c_str(), 0500), 0);
  const std::string found = user.Run([]() -> std::string {
    testing::internal::CaptureStderr();
    Value v;
    const int32_t rc = QueryValue(kCurrentUser, kKey, "a", &v);
    const std::string err = testing::internal::GetCapturedStderr();
    std::string wrong;
    if (rc != kStoreFailed) wrong += " query answered " + std::to_string(rc) + ";";
    if (err.find(StorePath() + "-wal holds changes that need write permission") ==
        std::string::npos) {
      wrong += " message: " + err;
    }
    return wrong;
  });
  EXPECT_EQ(found, "");
  // Gives the folder its write permission back, so its contents can be removed again.
  ASSERT_EQ(chmod(ConfigDir().c_str(), 0700), 0);
}

TEST_F(RegistryFile, WriteTransactionIsAllOrNothing) {
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "old", kString, "0"), kSuccess);
  {
    // Left without Commit, the transaction is undone when it goes out of scope: "a" is gone and
    // "old" is back.
    WriteTransaction undone;
    ASSERT_EQ(undone.status(), kSuccess);
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "a", kString, "1"), kSuccess);
    ASSERT_EQ(DeleteValue(kCurrentUser, kKey, "old"), kSuccess);
    EXPECT_EQ(ValueData("a"), "1") << "a transaction reads its own changes";
    // Another process sees none of it while it is open.
    EXPECT_EQ(InChild([] { return ValueData("a") + ValueData("old"); }), "<missing>0");
  }
  EXPECT_EQ(ValueData("a"), "<missing>");
  EXPECT_EQ(ValueData("old"), "0");
  {
    // Nested transactions. An inner one left uncommitted undoes only its own change, while a
    // committed inner one keeps its change inside the outer one.
    WriteTransaction outer;
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "kept", kString, "1"), kSuccess);
    {
      WriteTransaction inner;
      ASSERT_EQ(inner.status(), kSuccess);
      ASSERT_EQ(SetValue(kCurrentUser, kKey, "inner undone", kString, "1"), kSuccess);
    }
    {
      WriteTransaction inner;
      ASSERT_EQ(SetValue(kCurrentUser, kKey, "inner kept", kString, "1"), kSuccess);
      ASSERT_EQ(inner.Commit(), kSuccess);
    }
    // A failing change inside undoes only itself.
    EXPECT_EQ(SetValue(kCurrentUser, std::string(300, 'k'), "v", kString, "1"), kInvalidParam);
    // Software has subkeys, so the delete is refused. Neither refusal undoes "kept" or "inner
    // kept".
    EXPECT_EQ(DeleteKey(kCurrentUser, "Software"), kAccessDenied);
    ASSERT_EQ(outer.Commit(), kSuccess);
  }
  // "old" survives because its delete was undone; the order is creation order.
  EXPECT_EQ(ValueNames(kCurrentUser, kKey),
            (std::vector<std::string>{"old", "kept", "inner kept"}));
  // A process killed inside a transaction leaves nothing of it.
  EXPECT_EQ(InChild([] {
              // The transaction is still open when _exit ends the process, so neither commit nor
              // rollback runs, yet the write must not remain.
              WriteTransaction t;
              SetValue(kCurrentUser, kKey, "dies", kString, "1");
              _exit(0);
              return "";
            }),
            "");
  // Reopening reads what is on disk, not what this connection held.
  CloseStore();
  EXPECT_EQ(ValueData("dies"), "<missing>");
}

// A walk upwards by index stays right when the store changes under it:
// through this process, or through another one.
TEST_F(RegistryFile, EnumerationWalksFollowChanges) {
  // Subkeys are deleted before their parent, because DeleteKey refuses a key that has subkeys;
  // failures for names not yet made are ignored. Then values v0 to v5 and subkeys k0 to k5 are
  // made.
  const auto fill = [] {
    for (const char* old : {"k0", "k1", "k1a", "k2", "k3", "k4", "k5"}) {
      DeleteKey(kCurrentUser, std::string(kKey) + "\\" + old);
    }
    DeleteKey(kCurrentUser, kKey);
    for (int i = 0; i < 6; ++i) {
      ASSERT_EQ(SetValue(kCurrentUser, kKey, "v" + std::to_string(i), kString, "x"), kSuccess);
      ASSERT_EQ(CreateKey(kCurrentUser, std::string(kKey) + "\\k" + std::to_string(i)), kSuccess);
    }
  };
  struct Case {
    const char* what;
    std::function<void()> change;  // made after index 1 was read
    std::vector<std::string> values_from_2;
    std::vector<std::string> keys_from_2;
  } cases[] = {
      {"nothing changes", [] {}, {"v2", "v3", "v4", "v5"}, {"k2", "k3", "k4", "k5"}},
      {"this process deletes the first",
       [] {
         // With v0 and k0 gone, index 2 names v3 and k3. A cursor that simply stepped on from v1
         // would give v2 instead.
         ASSERT_EQ(DeleteValue(kCurrentUser, kKey, "v0"), kSuccess);
         ASSERT_EQ(DeleteKey(kCurrentUser, std::string(kKey) + "\\k0"), kSuccess);
       },
       {"v3", "v4", "v5"},
       {"k3", "k4", "k5"}},
      {"another process deletes the first",
       [] {
         // From another process, the change shows only through the store's data version, not
         // through this connection's count of its own changes.
         ASSERT_EQ(InChild([] {
                     return DeleteValue(kCurrentUser, kKey, "v0") == kSuccess &&
                                    DeleteKey(kCurrentUser, std::string(kKey) + "\\k0") == kSuccess
                                ? ""
                                : "delete failed";
                   }),
                   "");
       },
       {"v3", "v4", "v5"},
       {"k3", "k4", "k5"}},
      {"another process adds a subkey before k2",
       [] {
         // k1a sorts between k1 and k2, so it becomes index 2 and every later subkey moves up by
         // one. Values are in creation order and do not change.
         ASSERT_EQ(InChild([] {
                     return CreateKey(kCurrentUser, std::string(kKey) + "\\k1a") == kSuccess
                                ? ""
                                : "create failed";
                   }),
                   "");
       },
       {"v2", "v3", "v4", "v5"},
       {"k1a", "k2", "k3", "k4", "k5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fill();
    std::string name;
    // Reading indexes 0 and 1 leaves both enumeration cursors at index 1, the state that each
    // change must then invalidate.
    ASSERT_EQ(EnumValue(kCurrentUser, kKey, 0, &name), kSuccess);
    ASSERT_EQ(EnumValue(kCurrentUser, kKey, 1, &name), kSuccess);
    ASSERT_EQ(EnumKey(kCurrentUser, kKey, 0, &name), kSuccess);
    ASSERT_EQ(EnumKey(kCurrentUser, kKey, 1, &name), kSuccess);
    c.change();
    std::vector<std::string> values;
    std::vector<std::string> keys;
    for (uint32_t i = 2; EnumValue(kCurrentUser, kKey, i, &name) == kSuccess; ++i) {
      values.push_back(name);
    }
    for (uint32_t i = 2; EnumKey(kCurrentUser, kKey, i, &name) == kSuccess; ++i) {
      keys.push_back(name);
    }
    EXPECT_EQ(values, c.values_from_2);
    EXPECT_EQ(keys, c.keys_from_2);
  }
}

TEST_F(RegistryFile, KeysAreAtMost512Deep) {
  std::string path = "Software";
  // The loop starts from one part and adds kMaxKeyDepth - 1 more, so the path has exactly
  // kMaxKeyDepth parts.
  for (size_t depth = 1; depth < kMaxKeyDepth; ++depth) path += "\\k";
  EXPECT_EQ(CreateKey(kCurrentUser, path), kSuccess);
  EXPECT_EQ(SetValue(kCurrentUser, path, "v", kString, "deep"), kSuccess);
  // One part more is refused and leaves no key behind.
  EXPECT_EQ(CreateKey(kCurrentUser, path + "\\one more"), kInvalidParam);
  EXPECT_FALSE(KeyExists(kCurrentUser, path + "\\one more"));
}

}  // namespace
}  // namespace platform::registry
