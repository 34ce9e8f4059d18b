// ovConMan as a program: one instance per session, the hand-over of "show"
// and "exit" to the running one, a restart after kill -9, stale comm
// servers, and sessions side by side. Real processes in a private session;
// the manager searches no port (SearchOn 0) and shows its phones window
// (Show 1), so that it neither probes the machine nor ends while idle.
#include "conman/conman_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "common/ovcomm_protocol.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace conman {
namespace {

// The hive the tests read and write hWndMain and the manager's settings in.
const uint32_t kHkcu = common::kHkeyCurrentUser;

// StartManager polls this until it is non-empty and differs from the value the previous manager
// left behind.
std::string HWndMain() { return common::ReadRegValue(kHkcu, ovcomm::kCommServerKey, "hWndMain"); }

// Runs `start` with FERNLINK_HOME naming another session's folder.
void InOtherSession(const std::string& home, const std::function<void()>& start) {
  // The value is copied into a string before setenv, because setenv may invalidate the pointer
  // that getenv returned.
  const std::string mine = getenv("FERNLINK_HOME");
  setenv("FERNLINK_HOME", home.c_str(), 1);
  start();
  // Restored even when an ASSERT inside `start` fails, since the ASSERT only returns from that
  // lambda; later steps then run in this session again.
  setenv("FERNLINK_HOME", mine.c_str(), 1);
}

class ConManProgramTest : public ::testing::Test {
 protected:
  // Members such as home_ are constructed before SetUp runs, so these values land in the test's
  // own session and every manager and second start in the test reads them.
  void SetUp() override {
    common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "SearchOn", "0");
    common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "Show", "1");
  }
  // Only the other session's folder is removed here; errors go into ec, so a half-removed folder
  // does not fail the test.
  void TearDown() override {
    std::error_code ec;
    if (!other_home_.empty()) std::filesystem::remove_all(other_home_, ec);
  }

  std::string Bin(const char* name) const { return fltest::BinDir() + "/" + name; }

  // Starts a manager and waits until it published a window other than
  // `previous`; that window.
  platform::HWND StartManager(fltest::Program* manager, const std::string& previous = "") {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // on failure the text stays empty, ParseWindowHandle gives 0, and callers assert against 0.
    EXPECT_TRUE(manager->Start({Bin("ovConMan")}));
    std::string published;
    EXPECT_TRUE(fltest::WaitFor([&] {
      published = HWndMain();
      // Comparing with `previous` lets a restart wait for the new manager's window instead of
      // accepting the handle a killed manager left published.
      return !published.empty() && published != previous;
    })) << manager->err();
    return ParseWindowHandle(published);
  }

  // Runs a second ovConMan to the end, with each argument as a separate argv entry that main joins
  // with blanks.
  fltest::ProgramResult SecondStart(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Bin("ovConMan")};
    argv.insert(argv.end(), args.begin(), args.end());
    return fltest::RunProgram(argv);
  }

  std::string OtherHome() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/flhome-other-XXXXXX";
    // Remembered so that TearDown removes the folder.
    other_home_ = mkdtemp(tmpl);
    return other_home_;
  }

  // Constructed before recorder_ (declaration order) and before SetUp runs.
  fltest::TempHome home_;
  fltest::MessageRecorder recorder_;
  std::string other_home_;
};

TEST(StartCommandTest, WholeLineLowerCasedAsOneWord) {
  struct Case {
    const char* line;
    StartCommand command;
  };
  // Leading blanks and option dashes are not stripped, and a second word turns the whole line into
  // kOther.
  const Case cases[] = {
      {"", StartCommand::kNone},       {"show", StartCommand::kShow},
      {"SHOW", StartCommand::kShow},   {"Exit", StartCommand::kExit},
      {"QUIT", StartCommand::kExit},   {"show now", StartCommand::kOther},
      {" show", StartCommand::kOther}, {"--show", StartCommand::kOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseStartCommand(c.line), c.command) << c.line;
}

TEST(StartCommandTest, WindowHandleIsADecimalNumber) {
  struct Case {
    const char* text;
    platform::HWND hwnd;
  };
  // 2147483647 is the largest accepted handle and 2147483648 the first one rejected; "0", a sign,
  // a blank or any other non-digit all give 0.
  const Case cases[] = {{"", 0},           {"123", 123}, {"2147483647", 2147483647},
                        {"2147483648", 0}, {"-5", 0},    {"12a", 0},
                        {" 12", 0},        {"0", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseWindowHandle(c.text), c.hwnd) << c.text;
}

TEST_F(ConManProgramTest, SecondStartHandsShowToTheWindowInHWndMainAndEnds) {
  fltest::Program manager;
  ASSERT_NE(StartManager(&manager), 0);
  // hWndMain now names a window of the test: the hand-over goes there.
  const platform::HWND stand_in = recorder_.NewWindow("stand-in");
  ASSERT_TRUE(
      common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "hWndMain", std::to_string(stand_in)));

  const fltest::ProgramResult show = SecondStart({"SHOW"});
  ASSERT_TRUE(show.finished);
  EXPECT_EQ(show.exit_code, 0) << show.err;
  const auto m = recorder_.WaitFor(stand_in, ovcomm::WM_ovCommShow, 5000);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->wparam, 0);
  EXPECT_EQ(m->lparam, 0);

  // Not one word: nothing is posted.
  const fltest::ProgramResult show_now = SecondStart({"show", "now"});
  ASSERT_TRUE(show_now.finished);
  EXPECT_EQ(show_now.exit_code, 0) << show_now.err;
  platform::PumpFor(100);
  EXPECT_EQ(recorder_.To(stand_in).size(), 1u) << "only the first start's 1442";
  EXPECT_TRUE(manager.running());
}

TEST_F(ConManProgramTest, ExitWithoutHWndMainEndsAtOnceAndTheManagerRuns) {
  fltest::Program manager;
  const platform::HWND window = StartManager(&manager);
  ASSERT_NE(window, 0);
  // With hWndMain gone, ParseWindowHandle yields 0, and HandOver returns before it posts or
  // sleeps.
  ASSERT_TRUE(common::DeleteRegValueOrKey(kHkcu, ovcomm::kCommServerKey, "hWndMain"));

  const int64_t started = fltest::RealMs();
  const fltest::ProgramResult exit = SecondStart({"exit"});
  ASSERT_TRUE(exit.finished);
  EXPECT_EQ(exit.exit_code, 0) << exit.err;
  // Without a window to tell, it does not wait the hand-over's 500 ms.
  EXPECT_LT(fltest::RealMs() - started, 5000);
  EXPECT_TRUE(manager.running());
  EXPECT_TRUE(platform::IsWindow(window));
}

TEST_F(ConManProgramTest, ExitAndQuitEndTheRunningManager) {
  // Each round waits for a window that differs from the one the previous round's manager left
  // published.
  for (const char* word : {"exit", "QUIT"}) {
    fltest::Program manager;
    ASSERT_NE(StartManager(&manager, HWndMain()), 0) << word;
    const fltest::ProgramResult exit = SecondStart({word});
    ASSERT_TRUE(exit.finished) << word;
    EXPECT_EQ(exit.exit_code, 0) << word;
    ASSERT_TRUE(manager.Wait()) << word;
    EXPECT_EQ(manager.exit_code(), 0) << word << ": " << manager.err();
  }
}

TEST_F(ConManProgramTest, TerminationSignalEndsItLikeAQuit) {
  fltest::Program manager;
  const platform::HWND window = StartManager(&manager);
  ASSERT_NE(window, 0);
  // SIGTERM runs the watched handler, which does Unload, flush and exit(0), so the process ends
  // with a code and is not ended by the signal.
  manager.Kill(SIGTERM);
  EXPECT_EQ(manager.term_signal(), 0) << "ended by the signal's default action";
  EXPECT_EQ(manager.exit_code(), 0) << manager.err();
  EXPECT_FALSE(platform::IsWindow(window));
}

TEST_F(ConManProgramTest, AfterKill9ANewManagerStartsCleanly) {
  fltest::Program first;
  const platform::HWND old_window = StartManager(&first);
  ASSERT_NE(old_window, 0);
  // SIGKILL runs no handler: the old window stays named in hWndMain, but the kernel drops the
  // flock, so the next start can take the lock.
  first.Kill(SIGKILL);

  fltest::Program second;
  // The old handle is passed as `previous`, so only a newly published window ends the wait.
  const platform::HWND window = StartManager(&second, std::to_string(old_window));
  ASSERT_NE(window, 0);
  EXPECT_NE(window, old_window);
  EXPECT_TRUE(platform::IsWindow(window));
  EXPECT_EQ(platform::GetWindowText(old_window), "");
  // It holds the lock now: a further start hands over and ends.
  const fltest::ProgramResult again = SecondStart({});
  ASSERT_TRUE(again.finished);
  EXPECT_TRUE(second.running());
}

TEST_F(ConManProgramTest, StartEndsStaleCommServersOfItsSessionOnly) {
  const std::string other = OtherHome();
  fltest::Program stale, foreign;
  ASSERT_TRUE(stale.Start({Bin("ovCommX"), "1"}));
  InOtherSession(other, [&] { ASSERT_TRUE(foreign.Start({Bin("ovCommX"), "1"})); });
  ASSERT_TRUE(fltest::WaitFor([] { return common::CheckIfRunning("ovCommX").ProcessId != 0; }));

  fltest::Program manager;
  ASSERT_NE(StartManager(&manager), 0);
  ASSERT_TRUE(stale.Wait());
  // The stale server of this session is expected to end by SIGKILL, and not by a polite quit.
  EXPECT_EQ(stale.term_signal(), SIGKILL);
  EXPECT_TRUE(foreign.running());
  // The other session's server is expected to survive; it is ended here so that it does not
  // outlive the test.
  foreign.Kill(SIGTERM);
}

TEST_F(ConManProgramTest, ManagersOfTwoSessionsRunSideBySide) {
  const std::string other = OtherHome();
  fltest::Program mine, theirs;
  ASSERT_NE(StartManager(&mine), 0);
  InOtherSession(other, [&] { ASSERT_TRUE(theirs.Start({Bin("ovConMan")})); });
  // Up once its own session's registry names its window.
  ASSERT_TRUE(fltest::WaitFor([&] {
    fltest::ProgramResult query;
    InOtherSession(other, [&] {
      query = fltest::RunProgram(
          {Bin("flreg"), "query", std::string("HKCU\\") + ovcomm::kCommServerKey, "hWndMain"});
    });
    return (query.exit_code == 0 && !query.out.empty()) || !theirs.running();
  }));
  ASSERT_TRUE(theirs.running()) << theirs.err();
  // An "exit" there ends theirs, not mine.
  fltest::ProgramResult exit;
  // "exit" run in the other session reads that session's hWndMain, so only theirs receives the
  // quit.
  InOtherSession(other, [&] { exit = fltest::RunProgram({Bin("ovConMan"), "exit"}); });
  ASSERT_TRUE(exit.finished);
  ASSERT_TRUE(theirs.Wait()) << "the other session's manager did not end";
  EXPECT_EQ(theirs.exit_code(), 0) << theirs.err();
  EXPECT_TRUE(mine.running());
}

}  // namespace
}  // namespace conman
