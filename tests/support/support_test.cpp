// The shared test helpers: what they promise tests that rely on them.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <string>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace fltest {
namespace {

TEST(Program, CapturesBothStreamsAndTheExitCode) {
  // The shell prints one line to each stream and exits with 3, so each stream must hold exactly
  // its own line.
  const ProgramResult r = RunProgram({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Program, ArgumentsReachTheProgramUnsplitAndUnexpanded) {
  const ProgramResult r =
      RunProgram({"/usr/bin/printf", "[%s]", "two words", "$HOME", "'quoted'", ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "[two words][$HOME]['quoted'][]");
}

TEST(Program, AMissingProgramEndsWith127) {
  // started stays true because the child is created; the failed exec shows only in the exit code
  // 127.
  const ProgramResult r = RunProgram({"/nonexistent/program"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 127);
}

TEST(Program, AProgramPastItsDeadlineIsKilled) {
  const int64_t start = RealMs();
  // A 200 ms deadline against a 600 s sleep; the 60 s bound only catches a wait that ignored the
  // deadline, it does not time the kill.
  const ProgramResult r = RunProgram({"/bin/sleep", "600"}, 200);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_LT(RealMs() - start, 60000) << "the wait ignored its deadline";
}

TEST(Program, WaitsForALineAndKillsOnDestruction) {
  pid_t pid = 0;
  {
    Program p;
    // exec makes sleep replace the shell, so the pid taken below is the sleeping process itself.
    ASSERT_TRUE(p.Start({"/bin/sh", "-c", "echo READY; exec sleep 600"}));
    pid = p.pid();
    EXPECT_TRUE(p.WaitForOutput("READY\n"));
    EXPECT_TRUE(p.running());
    // Wait(50) returning false means the program is still running after 50 ms.
    EXPECT_FALSE(p.Wait(50));
  }
  // Reaped: the pid no longer names a process of ours.
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(Program, OutputWaitEndsWhenTheProgramEndsWithoutIt) {
  Program p;
  ASSERT_TRUE(p.Start({"/bin/sh", "-c", "echo something else"}));
  const int64_t start = RealMs();
  // The program exits without printing READY; the wait must end with the program, well under half
  // the process deadline.
  EXPECT_FALSE(p.WaitForOutput("READY"));
  EXPECT_LT(RealMs() - start, kProcessDeadlineMs / 2) << "waited for a program that had ended";
  EXPECT_EQ(p.exit_code(), 0);
  EXPECT_EQ(p.out(), "something else\n");
}

TEST(Program, ForkedBodyGivesTheExitCodeAndAGentleSignalIsHonoured) {
  Program child;
  // The forked body's return value becomes the child's exit code.
  ASSERT_TRUE(child.Fork([] { return 42; }));
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(child.exit_code(), 42);

  Program sleeper;
  ASSERT_TRUE(sleeper.Start({"/bin/sleep", "600"}));
  sleeper.Kill(SIGTERM);
  // Right after Kill returns, running() is already false and term_signal() reports the signal
  // sent.
  EXPECT_FALSE(sleeper.running());
  EXPECT_EQ(sleeper.term_signal(), SIGTERM);
}

// home_ is declared first, so the private home exists before the recorder is built and outlives
// it.
class Recorder : public ::testing::Test {
 protected:
  TempHome home_;
  MessageRecorder recorder_;
};

// A message handed out stays what it was while hundreds more arrive: the
// old helpers returned pointers into the growing record.
TEST_F(Recorder, WhatWaitForReturnedSurvivesLaterMessages) {
  const platform::HWND a = recorder_.NewWindow("a");
  const platform::HWND b = recorder_.NewWindow("b");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_TRUE(platform::PostMessage(a, 1000, 7, 8));
  const auto first = recorder_.WaitFor(a, 1000, 5000);
  ASSERT_TRUE(first.has_value());
  // A thousand posts to b grow the record; the copy in first must keep a's values.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(platform::PostMessage(b, 1001, i, i));
  ASSERT_TRUE(platform::PumpUntil([&] { return recorder_.Count(b, 1001) == 1000; }, 5000));
  EXPECT_EQ(first->to, a);
  EXPECT_EQ(first->wparam, 7);
  EXPECT_EQ(first->lparam, 8);
}

TEST_F(Recorder, EachMessageIsTakenOnceInArrivalOrder) {
  const platform::HWND w = recorder_.NewWindow("w", 815);
  ASSERT_NE(w, 0);
  // SendMessage returns the reply value given to NewWindow, 815.
  EXPECT_EQ(platform::SendMessage(w, 5, 0, 0), 815);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(platform::PostMessage(w, 6, 0, i));
  ASSERT_TRUE(platform::PostMessage(w, 7, 0, 0));
  // Waiting for the last one leaves the ones before it available.
  ASSERT_TRUE(recorder_.WaitFor(w, 7, 5000).has_value());
  EXPECT_EQ(recorder_.Take(w, 6)->lparam, 0);
  EXPECT_EQ(recorder_.Take(w, 6)->lparam, 1);
  EXPECT_EQ(recorder_.WaitFor(w, 6, 5000)->lparam, 2);
  EXPECT_FALSE(recorder_.Take(w, 6).has_value());
  EXPECT_FALSE(recorder_.Take(w, 7).has_value());
  // Taking does not remove from the record: Count sees all 3 messages of type 6, and To sees 5 in
  // all (one sent, four posted).
  EXPECT_EQ(recorder_.Count(w, 6), 3);
  EXPECT_EQ(recorder_.To(w).size(), 5u);
  recorder_.Clear();
  EXPECT_TRUE(recorder_.messages().empty());
  // After Clear even the sent message 5, never taken, can no longer be taken.
  EXPECT_FALSE(recorder_.Take(w, 5).has_value());
}

TEST_F(Recorder, WaitForGivesUpAtItsTimeOutOnTheVirtualClock) {
  const ScopedVirtualClock clock;
  const platform::HWND w = recorder_.NewWindow("w");
  // On the virtual clock the failed wait advances the tick count by its full 30000 ms.
  EXPECT_FALSE(recorder_.WaitFor(w, 1, 30000).has_value());
  EXPECT_EQ(platform::TickCount(), 30000);
  ASSERT_TRUE(platform::PostMessage(w, 1, 0, 0));
  const auto m = recorder_.WaitFor(w, 1, 30000);
  ASSERT_TRUE(m.has_value());
  // The message is stamped with the current virtual time, 30000, because nothing advanced the
  // clock after posting.
  EXPECT_EQ(m->at, 30000);
}

TEST(Clock, LocalTimeIsTheWallClockTimeAsked) {
  const ScopedVirtualClock clock(LocalTime(2026, 12, 31, 23, 59, 50));
  // 23:59:50 is 86390 seconds after midnight; sleeping 10000 ms on the virtual clock crosses
  // midnight, giving 0.
  EXPECT_FLOAT_EQ(platform::SecondsSinceMidnight(), 86390.0f);
  platform::Sleep(10000);
  EXPECT_FLOAT_EQ(platform::SecondsSinceMidnight(), 0.0f);
}

TEST(FakeMachine, HardwareKeysNumberTheTypicalDevicesAndPhonesJoinThem) {
  TempHome home;
  FakeMachine machine;
  // Five typical devices are registered, matching the five names checked below.
  EXPECT_EQ(machine.RefreshHardwareKeys().ports, 5);
  std::set<std::string> names;
  std::string name;
  namespace reg = platform::registry;
  for (uint32_t i = 0;
       reg::EnumValue(reg::kLocalMachine, platform::kSerialCommKey, i, &name) == reg::kSuccess;
       ++i) {
    names.insert(name);
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"\\Device\\00000001", "\\Device\\BthModem0",
                                   "\\Device\\USBSER000", "\\Device\\Serial0", "\\Device\\VCP0"}));
  phonesim::SimPort* phone = machine.AddPhone();
  ASSERT_NE(phone, nullptr);
  // With COM1 to COM5 taken by the five devices, the phone gets COM6.
  EXPECT_EQ(phone->com(), 6);
  machine.UnplugFtdi();
  // Unplugging the FTDI adapter leaves four ports.
  EXPECT_EQ(machine.RefreshHardwareKeys().ports, 4);
}

}  // namespace
}  // namespace fltest
