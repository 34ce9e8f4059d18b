/*
 * Exercises process look-up, ending and starting against real child processes, mostly copies of
 * /bin/sleep under names made unique with the test's pid. FakePrograms provides a folder of
 * programs made for the tests, and TempHome a session home of its own. Lookalikes runs children,
 * optionally as another user, and waits until each has exec'd. FoundAs runs a look-up as another
 * user in a forked child. The tests that switch users need root and skip otherwise.
 */
#include "common/process_subs.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/fake_programs.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

using fltest::FakePrograms;
using fltest::WaitFor;

// A file that cannot be opened reads as "".
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ProcessNames, MatchIgnoringCaseAndATrailingExe) {
  struct Case {
    const char* exe;
    const char* asked;
    bool match;
  } cases[] = {
      {"notepad.exe", "NOTEPAD.EXE", true},
      {"ovCommX", "ovCommX.exe", true},
      {"ovcommx", "OVCOMMX.EXE", true},
      {"ovConMan", "ovConMan", true},
      {"ovCommX", "ovComm", false},
      {"ovCommX.bak", "ovCommX.exe", false},
      {"ovBT", "ovBT.exe.exe", false},
      {"exe", ".exe", false},
      {"", "", false},
      {"drvinst", "drvinst.exe", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExeNameMatches(c.exe, c.asked), c.match) << c.exe << " / " << c.asked;
}

TEST(ProcessNames, EntriesTakeTheNameAfterTheLastSlashAndLoseBrackets) {
  struct Case {
    const char* path;
    const char* stored;
    const char* exe;
  } cases[] = {
      {"/usr/bin/ovCommX", "/usr/bin/ovCommX", "ovCommX"},
      {"[System Process]", "System Process", "System Process"},
      {"[kworker", "kworker", "kworker"},
      {"C:\\Program Files\\ovBT.exe", "C:\\Program Files\\ovBT.exe", "ovBT.exe"},
  };
  for (const auto& c : cases) {
    const ProcEntry e = MakeProcEntry(c.path, 42, 0);
    EXPECT_EQ(e.Path, c.stored);
    EXPECT_EQ(e.ExeName, c.exe);
  }
  EXPECT_EQ(GetPlatformId(), 2);
}

TEST(CheckIfRunning, FindsAProgramByNameWithAndWithoutExeAndById) {
  FakePrograms fakes;
  // A name of its own: tests run side by side with other copies of this one.
  const std::string name = "flSeek" + std::to_string(getpid());
  const std::string program = fakes.dir() + "/" + name;
  // Copying sleep under the test's name makes the running process's executable file carry that
  // name, which is what the look-up compares.
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0700);
  const int32_t pid = platform::process::Start(program, {"30"}, kShowNormal).pid;
  ASSERT_GT(pid, 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Exact, upper case with ".EXE", and lower ".exe": each spelling must find the same pid.
  for (const std::string& asked : {name, upper + ".EXE", name + ".exe"}) {
    EXPECT_EQ(CheckIfRunning(asked, 0, true).ProcessId, pid) << asked;
  }
  // refresh false reuses the list read by the previous call, which already holds the child.
  const ProcEntry by_id = CheckIfRunning("", pid, false);
  EXPECT_EQ(by_id.ProcessId, pid);
  EXPECT_EQ(by_id.ExeName, name);
  EXPECT_EQ(by_id.Path, program);
  EXPECT_EQ(CheckIfRunning("no-such-program.exe", 0, true).ProcessId, 0);

  std::vector<ProcEntry> list;
  // With threads requested, the entry for this test process must carry a thread id; the test
  // expects its own executable to be named common_tests.
  EXPECT_EQ(GetProcList(list, "ignored", true), 0);
  auto self = std::find_if(list.begin(), list.end(),
                           [](const ProcEntry& e) { return e.ProcessId == getpid(); });
  ASSERT_NE(self, list.end());
  EXPECT_EQ(self->ExeName, "common_tests");
  EXPECT_GT(self->ThreadId, 0);
  TerminateProcess_(pid);
}

// A folder every user may enter, with a copy of sleep named `name`: the
// program a look-up asks for, run by this user or another one.
class Lookalikes {
 public:
  // If mkdtemp fails, dir_ and program_ stay empty; mode 0755 on the folder and the copy lets
  // another user enter the folder and run the program.
  explicit Lookalikes(const std::string& name) {
    char tmpl[] = "/tmp/fllookalike-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    chmod(dir_.c_str(), 0755);
    program_ = dir_ + "/" + name;
    std::filesystem::copy_file("/bin/sleep", program_);
    chmod(program_.c_str(), 0755);
  }
  ~Lookalikes() {
    // Kills and reaps every child started through Run, so none outlives the test or remains a
    // zombie.
    for (pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& program() const { return program_; }

  // Runs `argv` as our child, as user `uid` when not -1; returns its pid
  // once the program runs (its executable is no longer the test's own).
  pid_t Run(const std::vector<std::string>& argv, uid_t uid = static_cast<uid_t>(-1),
            gid_t gid = static_cast<gid_t>(-1)) {
    std::vector<char*> args;
    // execv takes non-const char pointers, so the strings are copied and the pointers point into
    // the copy, which must live until the fork.
    std::vector<std::string> copy = argv;
    args.reserve(copy.size() + 1);
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      if (uid != static_cast<uid_t>(-1) &&
          (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) {
        _exit(126);
      }
      execv(args[0], args.data());
      _exit(127);
    }
    if (pid > 0) pids_.push_back(pid);
    // Right after the fork the child still runs the test's own executable, so waiting until its
    // path differs (and is not bash) means the exec has happened.
    const std::string self = platform::process::ProcessPath(getpid());
    // A shell that execs the program is not there yet.
    EXPECT_TRUE(WaitFor([&] {
      const std::string path = platform::process::ProcessPath(pid);
      return !path.empty() && path != self && path.find("bash") == std::string::npos;
    }));
    return pid;
  }

 private:
  std::string dir_;
  std::string program_;
  std::vector<pid_t> pids_;
};

// What a look-up by `name` finds when run as user `uid`: the pid, 0 for
// none, -1 when the look-up could not run.
int32_t FoundAs(uid_t uid, gid_t gid, const std::string& name) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The user switch happens in a forked child so that the test process keeps root; the child's
  // answer comes back through the pipe as one int32_t.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int32_t found = -1;
    if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
      found = CheckIfRunning(name, 0, true).ProcessId;
    }
    [[maybe_unused]] ssize_t n = write(fds[1], &found, sizeof found);
    _exit(0);
  }
  close(fds[1]);
  int32_t found = -1;
  // A short or failed read, for example when the child died before writing, also gives -1.
  if (read(fds[0], &found, sizeof found) != static_cast<ssize_t>(sizeof found)) found = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return found;
}

struct OtherUsers {
  // Only true when both users were found and their uids differ.
  bool available = false;
  uid_t a = 0, b = 0;
  gid_t a_gid = 0, b_gid = 0;
};

// Two unprivileged users (nobody and daemon), when running as root.
OtherUsers FindOtherUsers() {
  OtherUsers u;
  // Switching to other users needs root; otherwise the result stays unavailable and the test that
  // uses it skips.
  if (geteuid() != 0) return u;
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return u;
  u.a = nobody->pw_uid;
  u.a_gid = nobody->pw_gid;
  const passwd* daemon = getpwnam("daemon");
  if (daemon == nullptr || daemon->pw_uid == u.a) return u;
  u.b = daemon->pw_uid;
  u.b_gid = daemon->pw_gid;
  u.available = true;
  return u;
}

TEST(CheckIfRunning, SeesOnlyThisSessionsProgramsByTheirRealName) {
  fltest::TempHome home;
  const std::string name = "flLook" + std::to_string(getpid());
  Lookalikes looks(name);
  // The same program in a session of its own (another FERNLINK_HOME).
  pid_t other_session = 0;
  {
    // The other home exists only within this block, so only the child started inside it belongs to
    // the other session.
    fltest::TempHome other;
    other_session = looks.Run({looks.program(), "30"});
  }
  // Our own process calling itself by the name: exec -a.
  looks.Run({"/bin/bash", "-c", "exec -a " + name + " sleep 30"});
  // Neither process may be found: one runs in another session, and the other only claims the name
  // in argv[0] while its executable is sleep.
  EXPECT_EQ(CheckIfRunning(name, 0, true).ProcessId, 0);
  EXPECT_EQ(CheckIfRunning("", other_session, true).ProcessId, 0);
  EXPECT_EQ(TerminateRunning(name), 0);
  // Ending by pid must leave another session's process alive as well.
  TerminateProcess_(other_session);
  EXPECT_TRUE(platform::process::IsAlive(other_session)) << "another session's program was ended";

  const pid_t ours = looks.Run({looks.program(), "30"});
  EXPECT_EQ(CheckIfRunning(name + ".exe", 0, true).ProcessId, ours);
}

TEST(CheckIfRunning, NeverSeesAnotherUsersProgramsWhateverTheyAreCalled) {
  const OtherUsers users = FindOtherUsers();
  if (!users.available) GTEST_SKIP() << "needs root and the users nobody and daemon";
  fltest::TempHome home;
  const std::string name = "flLook" + std::to_string(getpid());
  Lookalikes looks(name);
  // User b runs the program under its name, and another one that only
  // claims the name in argv[0]; both with our FERNLINK_HOME in their
  // environment. User a looks, as would root.
  looks.Run({looks.program(), "30"}, users.b, users.b_gid);
  looks.Run({"/bin/bash", "-c", "exec -a /usr/bin/" + name + " sleep 30"}, users.b, users.b_gid);
  // Both look-ups must return 0, for the real copy and the argv[0] claim alike, and
  // TerminateRunning must end neither.
  EXPECT_EQ(FoundAs(users.a, users.a_gid, name), 0);
  EXPECT_EQ(CheckIfRunning(name, 0, true).ProcessId, 0);
  EXPECT_EQ(TerminateRunning(name), 0);
}

TEST(TerminateRunning, EndsThisSessionsCopiesOnly) {
  fltest::TempHome home;
  const std::string name = "flStale" + std::to_string(getpid());
  Lookalikes looks(name);
  pid_t other_session = 0;
  {
    fltest::TempHome other;
    other_session = looks.Run({looks.program(), "30"});
  }
  // Two copies in this session with different arguments; one call, asked with ".exe", must end
  // both.
  const pid_t first = looks.Run({looks.program(), "30"});
  const pid_t second = looks.Run({looks.program(), "31"});
  EXPECT_EQ(TerminateRunning(name + ".exe"), 2);
  EXPECT_TRUE(WaitFor(
      [&] { return !platform::process::IsAlive(first) && !platform::process::IsAlive(second); }));
  EXPECT_TRUE(platform::process::IsAlive(other_session));
}

TEST(ShellEx, StartedProgramIsFoundRunningAndTerminated) {
  FakePrograms fakes;
  const std::string name = "flHelper" + std::to_string(getpid());
  const std::string program = fakes.dir() + "/" + name;
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0700);
  // ShellEx starts the program itself, so its result is the new pid when that pid is above 32.
  const int32_t result = ShellEx(program, "30", kShowMinNoActive);
  ASSERT_GT(result, 32);
  ProcEntry found;
  ASSERT_TRUE(
      WaitFor([&] { return (found = CheckIfRunning(name + ".exe", 0, true)).ProcessId != 0; }));
  EXPECT_EQ(found.ProcessId, result);
  TerminateProcess_(found.ProcessId);
  EXPECT_TRUE(WaitFor([&] { return CheckIfRunning("", found.ProcessId, true).ProcessId == 0; }))
      << "a terminated program must not read as running";
  TerminateProcess_(found.ProcessId);  // gone already: ignored
}

TEST(ShellEx, MissingProgramFallsBackToTheDesktopAndReturnsZero) {
  FakePrograms fakes;
  // The test expects the file at `opened` to hold the argument that xdg-open was given.
  const std::string opened = fakes.AddRecorder("xdg-open");
  // Names no other process has, so that none reads as started meanwhile.
  const std::string missing = "/nonexistent/flNoSuch" + std::to_string(getpid());
  // Neither a program nor a file has this name, so ShellEx ends at its last resort: it returns 0,
  // and only the name, without "-search", reaches the desktop.
  EXPECT_EQ(ShellEx(missing + ".exe", "-search"), 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), missing + ".exe");
  std::filesystem::remove(opened);

  EXPECT_EQ(ShellEx(missing + "?.exe"), 0) << "a name that lost characters is not handed on";
  // The "?" call must leave no recording; the "x" call writes one, and its content shows which
  // name arrived.
  EXPECT_EQ(ShellEx(missing + "x.exe"), 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), missing + "x.exe") << "the ? name never reached the desktop";
}

TEST(ShellEx, LinksAndDocumentsGoToTheDesktop) {
  FakePrograms fakes;
  const std::string opened = fakes.AddRecorder("xdg-open");
  // "https" ends at a colon at index 5, so IsLink accepts it and the desktop path returns a result
  // above 32 with no pid.
  EXPECT_GT(ShellEx("https://example.org/help?id=1"), 32);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), "https://example.org/help?id=1");
  std::filesystem::remove(opened);

  const std::string document = fakes.dir() + "/readme.txt";
  std::ofstream(document) << "text";
  // An existing document that is not a program also goes to the desktop handler.
  EXPECT_GT(ShellEx(document, "", kShowNormal, "open"), 32);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), document);
}

TEST(ShellEx, RunasIsAskedThroughPkexec) {
  FakePrograms fakes;
  // Each Add replaces pkexec: exits 126 and 127 must both come back as -5, while exec "$@"
  // actually runs the installer.
  fakes.Add("ovInstallDrivers", "exec sleep 30");
  fakes.Add("pkexec", "exit 126");
  // Mixed-case "RunAs" counts as runas, because the verb is compared lower-cased.
  EXPECT_EQ(ShellEx("ovInstallDrivers.exe", "/silent", kShowNormal, "RunAs"), -5);
  fakes.Add("pkexec", "exit 127");
  EXPECT_EQ(ShellEx("ovInstallDrivers.exe", "", kShowNormal, "runas"), -5);
  fakes.Add("pkexec", "exec \"$@\"");
  const int32_t started = ShellEx("ovInstallDrivers.exe", "", kShowNormal, "runas");
  ASSERT_GT(started, 32);
  TerminateProcess_(started);
  // Under runas, a program that cannot be found gives 0, not -5.
  EXPECT_EQ(ShellEx("missing-installer.exe", "", kShowNormal, "runas"), 0);
}

TEST(StartSiblingProgram, RunsAProgramFromOurOwnFolder) {
  fltest::TempHome home;
  // The test program starts a copy of itself that only lists its tests and exits; a name with no
  // program in the folder gives 0.
  const int32_t pid = StartSiblingProgram("common_tests.exe", {"--gtest_list_tests"});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(StartSiblingProgram("no_such_sibling.exe", {}), 0);
}

}  // namespace
}  // namespace common
