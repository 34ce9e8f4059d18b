#include "common/process_subs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/process.h"
#include "tests/support/fake_programs.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

using fltest::FakePrograms;
using fltest::WaitFor;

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
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0700);
  const int32_t pid = platform::process::Start(program, {"30"}, kShowNormal).pid;
  ASSERT_GT(pid, 0);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& asked : {name, upper + ".EXE", name + ".exe"}) {
    EXPECT_EQ(CheckIfRunning(asked, 0, true).ProcessId, pid) << asked;
  }
  const ProcEntry by_id = CheckIfRunning("", pid, false);
  EXPECT_EQ(by_id.ProcessId, pid);
  EXPECT_EQ(by_id.ExeName, name);
  EXPECT_EQ(by_id.Path, program);
  EXPECT_EQ(CheckIfRunning("no-such-program.exe", 0, true).ProcessId, 0);

  std::vector<ProcEntry> list;
  EXPECT_EQ(GetProcList(list, "ignored", true), 0);
  auto self = std::find_if(list.begin(), list.end(),
                           [](const ProcEntry& e) { return e.ProcessId == getpid(); });
  ASSERT_NE(self, list.end());
  EXPECT_EQ(self->ExeName, "common_tests");
  EXPECT_GT(self->ThreadId, 0);
  TerminateProcess_(pid);
}

TEST(ShellEx, StartedProgramIsFoundRunningAndTerminated) {
  FakePrograms fakes;
  const std::string name = "flHelper" + std::to_string(getpid());
  const std::string program = fakes.dir() + "/" + name;
  std::filesystem::copy_file("/bin/sleep", program);
  chmod(program.c_str(), 0700);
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
  const std::string opened = fakes.AddRecorder("xdg-open");
  // Names no other process has, so that none reads as started meanwhile.
  const std::string missing = "/nonexistent/flNoSuch" + std::to_string(getpid());
  EXPECT_EQ(ShellEx(missing + ".exe", "-search"), 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), missing + ".exe");
  std::filesystem::remove(opened);

  EXPECT_EQ(ShellEx(missing + "?.exe"), 0) << "a name that lost characters is not handed on";
  EXPECT_EQ(ShellEx(missing + "x.exe"), 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), missing + "x.exe") << "the ? name never reached the desktop";
}

TEST(ShellEx, LinksAndDocumentsGoToTheDesktop) {
  FakePrograms fakes;
  const std::string opened = fakes.AddRecorder("xdg-open");
  EXPECT_GT(ShellEx("https://example.org/help?id=1"), 32);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), "https://example.org/help?id=1");
  std::filesystem::remove(opened);

  const std::string document = fakes.dir() + "/readme.txt";
  std::ofstream(document) << "text";
  EXPECT_GT(ShellEx(document, "", kShowNormal, "open"), 32);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(opened); }));
  EXPECT_EQ(ReadFile(opened), document);
}

TEST(ShellEx, RunasIsAskedThroughPkexec) {
  FakePrograms fakes;
  fakes.Add("ovInstallDrivers", "exec sleep 30");
  fakes.Add("pkexec", "exit 126");
  EXPECT_EQ(ShellEx("ovInstallDrivers.exe", "/silent", kShowNormal, "RunAs"), -5);
  fakes.Add("pkexec", "exit 127");
  EXPECT_EQ(ShellEx("ovInstallDrivers.exe", "", kShowNormal, "runas"), -5);
  fakes.Add("pkexec", "exec \"$@\"");
  const int32_t started = ShellEx("ovInstallDrivers.exe", "", kShowNormal, "runas");
  ASSERT_GT(started, 32);
  TerminateProcess_(started);
  EXPECT_EQ(ShellEx("missing-installer.exe", "", kShowNormal, "runas"), 0);
}

TEST(StartSiblingProgram, RunsAProgramFromOurOwnFolder) {
  fltest::TempHome home;
  const int32_t pid = StartSiblingProgram("common_tests.exe", {"--gtest_list_tests"});
  EXPECT_GT(pid, 0);
  EXPECT_EQ(StartSiblingProgram("no_such_sibling.exe", {}), 0);
}

}  // namespace
}  // namespace common
