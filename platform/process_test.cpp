/*
 * Checks the process functions against real processes. Small script programs are created through
 * FakePrograms and started, looked up and signalled. WaitFor polls until something that happens in
 * another process becomes true. Every test that starts a long sleep kills it before it ends. The
 * split, session-place and lookup rules are checked with tables of cases.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/window_table.h"
#include "tests/support/fake_programs.h"
#include "tests/support/temp_home.h"

namespace platform::process {
namespace {

using fltest::FakePrograms;
using fltest::WaitFor;

// Returns the raw block, NUL-separated, as the kernel keeps it.
std::string EnvironOf(int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Example: the sixth case is a\\"b c" on the command line. Two backslashes before a quote give
// one, and the quote opens a group, so the result is a\b c.
TEST(SplitCommandLine, FollowsTheWindowsRules) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"1234", {"1234"}},
      {"a  b\tc", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.exe\" -s", {"C:\\Program Files\\x.exe", "-s"}},
      {"say \"\"", {"say", ""}},
      {"a\\\"b", {"a\"b"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\b", {"a\\b"}},
      {"\"x \"\"y\"\" z\"", {"x \"y\" z"}},
      {"\"open", {"open"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST(FindProgram, LooksBesideTheRunningProgramThenOnThePathAndDropsExe) {
  FakePrograms fakes;
  const std::string helper = fakes.Add("ovBTHelper", "exit 0");
  // Mode 0600 is not executable, so FindProgram must skip this file.
  fakes.Add("notexec", "exit 0", 0600);
  EXPECT_EQ(FindProgram("ovBTHelper"), helper);
  EXPECT_EQ(FindProgram("ovBTHelper.exe"), helper);
  EXPECT_EQ(FindProgram("ovBTHelper.EXE"), helper);
  // A name with '/' is tried as given and then without ".exe".
  EXPECT_EQ(FindProgram(helper + ".exe"), helper);
  EXPECT_EQ(FindProgram("notexec"), "");
  EXPECT_EQ(FindProgram("surely-missing-program.exe"), "");
  EXPECT_EQ(FindProgram(""), "");
  // Finds the test binary itself beside the running executable after dropping ".exe".
  EXPECT_EQ(FindProgram("platform_tests.exe"), ExecutableDir() + "/platform_tests");
}

TEST(Start, StartsWithArgumentsAndShowModeAndLeavesNoZombie) {
  FakePrograms fakes;
  const std::string out = fakes.dir() + "/args";
  const std::string program =
      fakes.Add("recorder", "printf '%s|' \"$@\" > " + out + "\nexec sleep 30");
  const StartResult r = Start(program, {"one two", "3"}, 7);
  ASSERT_GT(r.pid, 0) << strerror(r.error);
  ASSERT_TRUE(WaitFor([&] { return ProcessPath(r.pid).find("sleep") != std::string::npos; }));
  std::ifstream in(out);
  std::string args((std::istreambuf_iterator<char>(in)), {});
  // "one two" arrives as a single argument.
  EXPECT_EQ(args, "one two|3|");
  // The environment reads empty for a moment while exec sets up the new image.
  const std::string show_mode = std::string(kShowModeVariable) + "=7";
  EXPECT_TRUE(WaitFor([&] { return EnvironOf(r.pid).find(show_mode) != std::string::npos; }));
  // Not our child, so it can never linger here as a zombie.
  EXPECT_EQ(waitpid(r.pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  EXPECT_TRUE(IsAlive(r.pid));
  EXPECT_TRUE(Kill(r.pid));
  // SIGKILL takes effect asynchronously, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return !IsAlive(r.pid); }));
}

TEST(Start, ReportsWhyAProgramCouldNotStart) {
  FakePrograms fakes;
  const std::string plain = fakes.Add("plainfile", "", 0600);
  struct Case {
    std::string program;
    int error;
  } cases[] = {{"/nonexistent/ovBT", ENOENT}, {plain, EACCES}};
  for (const auto& c : cases) {
    const StartResult r = Start(c.program, {}, 1);
    EXPECT_EQ(r.pid, 0) << c.program;
    EXPECT_EQ(r.error, c.error) << c.program;
  }
}

TEST(ListProcesses, FindsThisProcessWithItsPathAndAThread) {
  const auto list = ListProcesses(true);
  const int32_t self = getpid();
  auto it =
      std::find_if(list.begin(), list.end(), [&](const ProcessInfo& p) { return p.pid == self; });
  ASSERT_NE(it, list.end());
  EXPECT_EQ(it->path, ExecutableDir() + "/platform_tests");
  // Asked for threads, so the own process must report a thread id.
  EXPECT_GT(it->thread_id, 0);
  EXPECT_TRUE(
      std::is_sorted(list.begin(), list.end(),
                     [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; }));
  // Every listed process has a readable executable path.
  for (const auto& p : list) EXPECT_FALSE(p.path.empty());
}

TEST(SessionPlace, IsTheFernlinkHomeOrElseTheRuntimeFolder) {
  struct Case {
    const char* name;
    SessionPlace a, b;
    bool same;
  } cases[] = {
      {"same home", {"/h/one", "/run/user/1"}, {"/h/one", "/run/user/2"}, true},
      {"other home", {"/h/one", "/run/user/1"}, {"/h/two", "/run/user/1"}, false},
      {"home on one side only", {"/h/one", "/run/user/1"}, {"", "/run/user/1"}, false},
      {"no home, same runtime", {"", "/run/user/1"}, {"", "/run/user/1"}, true},
      {"no home, other runtime", {"", "/run/user/1"}, {"", "/run/user/2"}, false},
      {"no home, no runtime", {"", ""}, {"", ""}, true},
      {"runtime on one side only", {"", "/run/user/1"}, {"", ""}, false},
      {"trailing slash", {"/h/one/", ""}, {"/h/one", ""}, true},
  };
  for (const auto& c : cases) {
    // Both argument orders are checked, since the comparison must be symmetric.
    EXPECT_EQ(SameSessionPlace(c.a, c.b), c.same) << c.name;
    EXPECT_EQ(SameSessionPlace(c.b, c.a), c.same) << c.name;
  }
}

TEST(SessionPlace, IsReadFromAnEnvironmentBlock) {
  using namespace std::string_literals;
  const SessionPlace p = SessionPlaceOf(
      "PATH=/bin\0FERNLINK_HOME_OLD=/x\0FERNLINK_HOME=/h/a=b\0XDG_RUNTIME_DIR=/run/user/7\0"s);
  EXPECT_EQ(p.fernlink_home, "/h/a=b");
  EXPECT_EQ(p.xdg_runtime_dir, "/run/user/7");
  const SessionPlace none = SessionPlaceOf("");
  EXPECT_EQ(none.fernlink_home, "");
  EXPECT_EQ(none.xdg_runtime_dir, "");
  // The last entry may lack a closing NUL.
  EXPECT_EQ(SessionPlaceOf("XDG_RUNTIME_DIR=/r"s).xdg_runtime_dir, "/r") << "no final NUL";
}

TEST(SessionProcesses, AreThoseStartedWithOurFernlinkHome) {
  fltest::TempHome home;
  FakePrograms fakes;
  const std::string program = fakes.Add("flSessionProbe", "exec sleep 30");
  int32_t other = 0;
  {
    fltest::TempHome other_home;
    // other_home is in force only for this start, so other begins with a different session
    // environment from ours.
    other = Start(program, {}, 1).pid;
  }
  const int32_t ours = Start(program, {}, 1).pid;
  ASSERT_GT(other, 0);
  ASSERT_GT(ours, 0);
  ASSERT_TRUE(WaitFor([&] { return ProcessPath(ours).find("sleep") != std::string::npos; }));
  ASSERT_TRUE(WaitFor([&] { return ProcessPath(other).find("sleep") != std::string::npos; }));
  EXPECT_TRUE(IsSessionProcess(ours));
  EXPECT_FALSE(IsSessionProcess(other));
  // This process always counts as part of its own session.
  EXPECT_TRUE(IsSessionProcess(getpid()));
  const auto list = ListSessionProcesses(false);
  auto listed = [&](int32_t pid) {
    return std::any_of(list.begin(), list.end(),
                       [&](const ProcessInfo& p) { return p.pid == pid; });
  };
  EXPECT_TRUE(listed(ours));
  EXPECT_FALSE(listed(other));

  EXPECT_FALSE(TerminateSessionProcess(other));
  EXPECT_TRUE(IsAlive(other));
  // A wrong start time must stop the kill even though the pid is in this session.
  EXPECT_FALSE(TerminateSessionProcess(ours, StartTime(ours) + 1)) << "a different process";
  EXPECT_TRUE(IsAlive(ours));
  EXPECT_TRUE(TerminateSessionProcess(ours, StartTime(ours)));
  EXPECT_TRUE(WaitFor([&] { return !IsAlive(ours); }));
  // other is outside the session, so only the plain Kill can end it.
  EXPECT_TRUE(Kill(other));
}

TEST(StartTime, TellsAProcessApartFromALaterOneWithItsPid) {
  const uint64_t self = StartTime(getpid());
  EXPECT_GT(self, 0u);
  // Both readings of the start time must agree, or processes recorded there would fail IsRunning
  // here.
  EXPECT_EQ(self, wintable::Self().start_time) << "the window table reads it the same way";
  EXPECT_TRUE(IsRunning(getpid(), self));
  EXPECT_FALSE(IsRunning(getpid(), self + 1));
  EXPECT_EQ(StartTime(0), 0u);
  EXPECT_FALSE(IsRunning(0, 0));
}

TEST(Kill, RefusesIdsThatWouldSignalProcessGroups) {
  EXPECT_FALSE(Kill(0));
  EXPECT_FALSE(Kill(-1));
  // A pid of 0 is never alive.
  EXPECT_FALSE(IsAlive(0));
}

TEST(StartElevated, ReportsTheUsersAnswer) {
  FakePrograms fakes;
  const std::string target = fakes.Add("needsadmin", "exec sleep 30");
  // Exit 126 stands for the user dismissing the prompt, and *pid must come back as 0.
  fakes.Add("pkexec", "exit 126");
  int32_t pid = -1;
  EXPECT_EQ(StartElevated(target, {}, &pid), ElevatedStart::kDeclined);
  EXPECT_EQ(pid, 0);

  fakes.Add("pkexec", "exit 1");
  EXPECT_EQ(StartElevated(target, {}, &pid), ElevatedStart::kFailed);

  // This fake becomes the target, so its comm stops reading "pkexec" and the start is reported.
  fakes.Add("pkexec", "exec \"$@\"");
  ASSERT_EQ(StartElevated(target, {}, &pid), ElevatedStart::kStarted);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Kill(pid));
}

TEST(OpenWithDesktop, HandsTheTargetToXdgOpen) {
  FakePrograms fakes;
  const std::string out = fakes.dir() + "/opened";
  // The fake writes to a temporary file and renames it, so WaitFor never sees a half-written
  // result.
  fakes.Add("xdg-open", "printf '%s' \"$1\" > " + out + ".tmp && mv " + out + ".tmp " + out);
  ASSERT_TRUE(OpenWithDesktop("https://example.org/a b"));
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out); }));
  std::ifstream in(out);
  // The target arrives as one argument, space included.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "https://example.org/a b");
}

}  // namespace
}  // namespace platform::process
