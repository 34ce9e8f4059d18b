// The session's folders: used only when they are the user's own, private
// real directories; refused (or, for the default one in /tmp, replaced) with
// a message otherwise; and the session tag that names shared memory.
#include "platform/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsTag(const std::string& tag) {
  return tag.size() == 16 && tag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one case puts where a session folder should be.
struct FolderCase {
  const char* name;
  const char* leaf;  // "config" or "run"
  std::function<void(const std::string& folder, const std::string& home)> plant;
  const char* problem;  // expected in the message; nullptr when the folder is accepted
  bool needs_root = false;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

void MakeDir(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

const FolderCase kFolderCases[] = {
    {"MissingConfigIsMade", "config", [](auto&, auto&) {}, nullptr},
    {"MissingRunIsMade", "run", [](auto&, auto&) {}, nullptr},
    {"ReadOnlyConfigIsAcceptedAsItIs", "config",
     [](const std::string& f, auto&) { MakeDir(f, 0500); }, nullptr},
    {"ConfigOpenToOthers", "config", [](const std::string& f, auto&) { MakeDir(f, 0755); },
     "other users have access to it (mode 0755); run chmod go= "},
    {"RunOpenToTheGroup", "run", [](const std::string& f, auto&) { MakeDir(f, 0750); },
     "other users have access to it (mode 0750)"},
    {"ConfigIsALinkToAPrivateFolder", "config",
     [](const std::string& f, const std::string& home) {
       MakeDir(home + "/elsewhere", 0700);
       ASSERT_EQ(symlink((home + "/elsewhere").c_str(), f.c_str()), 0);
     },
     "it is a symbolic link"},
    {"RunIsALink", "run",
     [](const std::string& f, const std::string& home) {
       MakeDir(home + "/elsewhere", 0700);
       ASSERT_EQ(symlink((home + "/elsewhere").c_str(), f.c_str()), 0);
     },
     "it is a symbolic link"},
    {"RunIsAFile", "run", [](const std::string& f, auto&) { std::ofstream(f) << "x"; },
     "it is not a directory"},
    {"ConfigOfAnotherUser", "config",
     [](const std::string& f, auto&) {
       MakeDir(f, 0700);
       ASSERT_EQ(chown(f.c_str(), fltest::SpareUid(1), fltest::SpareUid(1)), 0);
     },
     "it belongs to another user (uid ", true},
    {"RunOfAnotherUser", "run",
     [](const std::string& f, auto&) {
       MakeDir(f, 0700);
       ASSERT_EQ(chown(f.c_str(), fltest::SpareUid(1), fltest::SpareUid(1)), 0);
     },
     "it belongs to another user (uid ", true},
    {"HomeWritableByTheGroup", "run",
     [](auto&, const std::string& home) { ASSERT_EQ(chmod(home.c_str(), 0770), 0); },
     "FERNLINK_HOME ("},
    {"HomeReadableByOthersIsAccepted", "run",
     [](auto&, const std::string& home) { ASSERT_EQ(chmod(home.c_str(), 0755), 0); }, nullptr},
};

class SessionFolders : public ::testing::TestWithParam<FolderCase> {
 protected:
  fltest::TempHome home_;
};

TEST_P(SessionFolders, AreUsedOnlyWhenPrivateAndOurs) {
  const FolderCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "giving a folder away needs root";
  const std::string folder = home_.path() + "/" + c.leaf;
  c.plant(folder, home_.path());
  if (HasFatalFailure()) return;
  const mode_t before = ModeOf(folder);
  ResetSessionForTests();
  const bool config = std::string(c.leaf) == "config";
  const std::string got = config ? ConfigDir() : RuntimeDir();
  if (c.problem == nullptr) {
    EXPECT_EQ(got, folder);
    EXPECT_EQ(SessionError(), "");
    EXPECT_EQ(ModeOf(folder), before != 0 ? before : 0700) << "an existing folder keeps its mode";
    if (!config) {
      EXPECT_GE(RuntimeDirFd(), 0);
    }
  } else {
    EXPECT_EQ(got, "");
    const std::string error = SessionError();
    EXPECT_NE(error.find(folder), std::string::npos) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(ModeOf(folder), before) << "a refused folder is left as it was";
    if (!config) {
      EXPECT_EQ(RuntimeDirFd(), -1);
      // Nothing of the session goes there.
      EXPECT_EQ(CreateWindowHandle("refused", [](auto...) { return 0; }), 0);
      std::error_code ec;
      if (std::filesystem::is_directory(folder, ec) && !std::filesystem::is_symlink(folder, ec)) {
        EXPECT_TRUE(std::filesystem::is_empty(folder, ec)) << folder;
      }
      EXPECT_FALSE(std::filesystem::exists(home_.path() + "/elsewhere/windows", ec));
    }
  }
  ASSERT_EQ(chmod(home_.path().c_str(), 0700), 0);
  ResetSessionForTests();
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionFolders, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(SessionFoldersEnsure, NeverChangesAnExistingFolder) {
  fltest::TempHome home;
  const std::string open = home.path() + "/open";
  MakeDir(open, 0755);
  errno = 0;
  EXPECT_FALSE(EnsurePrivateDir(open));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ModeOf(open), 0755u);
  const std::string link = home.path() + "/link";
  ASSERT_EQ(symlink(home.path().c_str(), link.c_str()), 0);
  EXPECT_FALSE(EnsurePrivateDir(link));
  EXPECT_EQ(errno, ELOOP);
  const mode_t old_mask = umask(0777);
  const std::string deep = home.path() + "/a/b/c";
  EXPECT_TRUE(EnsurePrivateDir(deep));
  umask(old_mask);
  EXPECT_EQ(ModeOf(deep), 0700u);
  EXPECT_EQ(ModeOf(home.path() + "/a"), 0700u);
}

TEST(SessionTag, IsRandomKeptPrivateAndTheSameForTheWholeSession) {
  fltest::TempHome home;
  const std::string tag = SessionTag();
  EXPECT_TRUE(IsTag(tag)) << tag;
  const std::string file = RuntimeDir() + "/session";
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ReadFile(file), tag + "\n");
  ResetSessionForTests();
  EXPECT_EQ(SessionTag(), tag) << "read back, not made anew";
  // The same folder under another name is the same session; another home
  // is not.
  {
    fltest::TempHome other;
    EXPECT_TRUE(IsTag(SessionTag()));
    EXPECT_NE(SessionTag(), tag);
  }
  EXPECT_EQ(SessionTag(), tag);
}

TEST(SessionTag, ProcessesStartingTogetherAgreeOnOne) {
  fltest::TempHome home;
  constexpr int kProcesses = 8;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string tag = SessionTag() + "\n";
      _exit(write(fds[1], tag.data(), tag.size()) == static_cast<ssize_t>(tag.size()) ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  for (pid_t pid : children) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
  }
  std::string all;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  std::set<std::string> tags;
  std::istringstream lines(all);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    tags.insert(line);
    ++count;
  }
  EXPECT_EQ(count, kProcesses);
  ASSERT_EQ(tags.size(), 1u) << all;
  EXPECT_TRUE(IsTag(*tags.begin()));
  EXPECT_EQ(SessionTag(), *tags.begin());
}

TEST(SessionTag, ADamagedOrLooseTagFileIsReplaced) {
  for (const char* content : {"", "0123\n", "not a tag at all\n"}) {
    fltest::TempHome home;
    const std::string file = RuntimeDir() + "/session";
    { std::ofstream(file) << content; }
    ResetSessionForTests();
    const std::string tag = SessionTag();
    EXPECT_TRUE(IsTag(tag)) << content;
    EXPECT_EQ(ReadFile(file), tag + "\n");
  }
  fltest::TempHome home;
  const std::string file = RuntimeDir() + "/session";
  { std::ofstream(file) << "0123456789abcdef\n"; }
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ResetSessionForTests();
  EXPECT_NE(SessionTag(), "0123456789abcdef") << "a tag others could read is not kept";
  EXPECT_EQ(ModeOf(file), 0600u);
}

TEST(SessionTag, IsUnguessableEvenWithoutARuntimeFolder) {
  fltest::TempHome home;
  { std::ofstream(home.path() + "/run") << "x"; }
  ResetSessionForTests();
  EXPECT_EQ(RuntimeDir(), "");
  const std::string tag = SessionTag();
  EXPECT_TRUE(IsTag(tag)) << tag;
  ResetSessionForTests();
  EXPECT_NE(SessionTag(), tag);
}

// The default runtime folder /tmp/fernlink-$UID that another user made first
// (a folder, or a link to a folder of theirs): the victim makes a private
// folder of its own instead, says so once, and passes it on to its children.
class DefaultRuntimeFolder : public ::testing::TestWithParam<bool> {};

TEST_P(DefaultRuntimeFolder, TakenByAnotherUserIsReplacedByAPrivateOne) {
  std::string why;
  if (!fltest::CanSwitchUsers(&why)) GTEST_SKIP() << why;
  const bool as_link = GetParam();
  const uid_t victim = fltest::SpareUid(2);
  const uid_t attacker = fltest::SpareUid(3);
  const std::string squatted = "/tmp/fernlink-" + std::to_string(victim);
  const std::string theirs = "/tmp/fernlink-attacker-" + std::to_string(attacker);
  std::filesystem::remove_all(squatted);
  std::filesystem::remove_all(theirs);
  ASSERT_EQ(
      fltest::RunAs(attacker,
                    [&] {
                      if (mkdir(theirs.c_str(), 0777) != 0 || chmod(theirs.c_str(), 0777)) {
                        return 1;
                      }
                      if (as_link) return symlink(theirs.c_str(), squatted.c_str()) ? 2 : 0;
                      return mkdir(squatted.c_str(), 0777) || chmod(squatted.c_str(), 0777) ? 3 : 0;
                    }),
      0);
  char err_path[] = "/tmp/fltest-err-XXXXXX";
  const int err_fd = mkstemp(err_path);
  ASSERT_GE(err_fd, 0);
  ASSERT_EQ(fchown(err_fd, victim, victim), 0);
  const int status = fltest::RunAs(victim, [&] {
    dup2(err_fd, 2);
    unsetenv("FERNLINK_HOME");
    unsetenv("XDG_RUNTIME_DIR");
    ResetSessionForTests();
    const std::string dir = RuntimeDir();
    const std::string prefix = "/tmp/fernlink-" + std::to_string(victim) + "-";
    if (dir.rfind(prefix, 0) != 0) return 10;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != victim ||
        (st.st_mode & 0777) != 0700) {
      return 11;
    }
    // Programs started from here meet in the same folder.
    const char* passed = getenv("XDG_RUNTIME_DIR");
    if (passed == nullptr || std::string(passed) + "/fernlink" != dir) return 12;
    ResetSessionForTests();
    if (RuntimeDir() != dir) return 13;
    if (CreateWindowHandle("victim", [](auto...) { return 0; }) == 0) return 14;
    return 0;
  });
  close(err_fd);
  const std::string said = ReadFile(err_path);
  unlink(err_path);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("not using the runtime folder " + squatted), std::string::npos) << said;
  EXPECT_NE(said.find(as_link ? "symbolic link" : "belongs to another user"), std::string::npos)
      << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  // The other user's folder holds nothing of the victim's.
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(theirs, ec)) << theirs;
  std::filesystem::remove_all(squatted, ec);
  std::filesystem::remove_all(theirs, ec);
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string name = e.path().filename();
    if (name.rfind("fernlink-" + std::to_string(victim) + "-", 0) == 0) {
      std::filesystem::remove_all(e.path(), ec);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Squats, DefaultRuntimeFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Link") : std::string("Folder");
                         });

}  // namespace
}  // namespace platform
