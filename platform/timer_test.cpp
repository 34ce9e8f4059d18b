// Timers, the pump and the clock, on the virtual clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace platform {
namespace {

// Every test here assumes that TickCount starts at 0 and that waiting moves the virtual clock
// instead of blocking.
class VirtualTime : public ::testing::Test {
 protected:
  fltest::ScopedVirtualClock clock_;
};

// The due time grows from the previous due time, so the ticks land exactly at 1000, 2000, … 30000.
TEST_F(VirtualTime, TimerTicksEveryIntervalAndThirtySecondsPassInstantly) {
  int ticks = 0;
  std::vector<int64_t> at;
  FormTimer timer([&] {
    ++ticks;
    at.push_back(TickCount());
  });
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks == 30; }, 60000));
  EXPECT_EQ(TickCount(), 30000);
  ASSERT_EQ(at.size(), 30u);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], 1000 * static_cast<int64_t>(i + 1));
}

// The Tag counts down from "15": the tick at n seconds sets it to 15 - n, so it reaches "0" at
// 15000. The tick at 16000 reads 0 and disables the timer.
TEST_F(VirtualTime, CountdownKeepsItsTagAndStopsItself) {
  // The pattern of the close and quit countdowns: Tag holds the seconds left.
  FormTimer timer;
  bool expired = false;
  timer.SetOnTick([&] {
    const int left = std::stoi(timer.Tag);
    if (left <= 0) {
      timer.SetEnabled(false);
      expired = true;
      return;
    }
    timer.Tag = std::to_string(left - 1);
  });
  timer.Tag = "15";
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return expired; }, 60000));
  EXPECT_EQ(TickCount(), 16000);
  EXPECT_EQ(timer.Tag, "0");
  EXPECT_FALSE(timer.Enabled());
  PumpFor(5000);  // stopped: nothing more happens
  EXPECT_EQ(timer.Tag, "0");
}

// Trace: enabling at 0 makes the timer due at 1000, but enabling again at 600 moves it to 1600. A
// new interval at 1900 gives 2400, and the tick there sets 2900. The same interval again at 2600
// leaves 2900.
TEST_F(VirtualTime, ReenablingOrChangingTheIntervalRestartsTheWait) {
  int ticks = 0;
  FormTimer timer([&] { ++ticks; });
  timer.SetInterval(1000);
  timer.SetEnabled(true);
  // Sleep moves the clock without pumping, so no tick runs here.
  Sleep(600);
  timer.SetEnabled(true);  // again: the full second starts over
  EXPECT_TRUE(PumpUntil([&] { return ticks == 1; }, 5000));
  EXPECT_EQ(TickCount(), 1600);

  Sleep(300);
  timer.SetInterval(500);
  EXPECT_TRUE(PumpUntil([&] { return ticks == 2; }, 5000));
  EXPECT_EQ(TickCount(), 2400);

  Sleep(200);
  timer.SetInterval(500);  // unchanged value: the wait goes on
  EXPECT_TRUE(PumpUntil([&] { return ticks == 3; }, 5000));
  EXPECT_EQ(TickCount(), 2900);
}

// A timer ticks only when enabled with an interval above 0. SetInterval clamps -5 to 0, so each
// case waits out the full 10000 ms and PumpUntil returns false.
TEST_F(VirtualTime, SilentTimers) {
  struct Case {
    const char* name;
    int interval;
    bool enabled;
  };
  const Case cases[] = {
      {"disabled", 1000, false},
      {"interval zero", 0, true},
      {"negative interval", -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    FormTimer timer([&] { ++ticks; });
    timer.SetInterval(c.interval);
    timer.SetEnabled(c.enabled);
    EXPECT_FALSE(PumpUntil([&] { return ticks > 0; }, 10000));
    EXPECT_EQ(ticks, 0);
  }
}

// Disabling moves the due time to never, so even two more virtual seconds add no tick.
TEST_F(VirtualTime, DisablingStopsTicksAtOnce) {
  int ticks = 0;
  FormTimer timer([&] { ++ticks; });
  timer.SetInterval(100);
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks == 3; }, 1000));
  timer.SetEnabled(false);
  PumpFor(1000);
  PumpFor(1000);
  EXPECT_EQ(ticks, 3);
}

// With nothing armed, the pump jumps straight to the timeout, so the clock moves by exactly 30000.
TEST_F(VirtualTime, PumpUntilWithoutTimersGivesUpAfterTheVirtualTimeout) {
  const int64_t start = TickCount();
  EXPECT_FALSE(PumpUntil([] { return false; }, 30000));
  EXPECT_EQ(TickCount() - start, 30000);
}

// The slow tick at 200 pumps for 1000 ms. While it runs, its in_tick flag hides it from both the
// due-time search and the run, so depth never reaches 2. Before the handler ran, its next due time
// was set to 400, which is long past when the tick returns, so the following pump runs it once.
TEST_F(VirtualTime, NestedPumpInsideATickRunsOthersButNeverTheSameTick) {
  fltest::TempHome home;
  int depth = 0;
  int max_depth = 0;
  int slow_ticks = 0;
  int fast_ticks = 0;
  int messages = 0;
  const HWND hwnd = CreateWindowHandle("", [&](HWND, uint32_t, WPARAM, LPARAM) {
    ++messages;
    return 0;
  });
  ASSERT_NE(hwnd, 0);
  FormTimer fast([&] { ++fast_ticks; });
  fast.SetInterval(100);
  FormTimer slow;
  slow.SetOnTick([&] {
    ++slow_ticks;
    max_depth = std::max(max_depth, ++depth);
    if (slow_ticks == 1) {
      // A long operation that pumps: the slow timer falls due again
      // several times meanwhile but must not start a second tick.
      PostMessage(hwnd, 5000, 0, 0);
      const int64_t end = TickCount() + 1000;
      while (TickCount() < end) PumpFor(end - TickCount());
    }
    --depth;
  });
  slow.SetInterval(200);
  slow.SetEnabled(true);
  fast.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return slow_ticks == 1 && depth == 0; }, 5000));
  EXPECT_EQ(max_depth, 1);
  EXPECT_EQ(slow_ticks, 1);
  EXPECT_GE(fast_ticks, 9);
  EXPECT_EQ(messages, 1);
  // After the long tick returns, the deferred tick runs.
  EXPECT_TRUE(PumpUntil([&] { return slow_ticks == 2; }, 1000));
  EXPECT_EQ(max_depth, 1);
  DestroyWindow(hwnd);
}

// The running tick holds its own reference to the timer state and calls a copy of the handler. The
// second increment therefore still runs after reset, and the destroyed timer is dropped from the
// list.
TEST_F(VirtualTime, TimerDestroyedInsideItsOwnTick) {
  int ticks = 0;
  auto timer = std::make_unique<FormTimer>();
  timer->SetOnTick([&] {
    ++ticks;
    timer.reset();  // the handler's own storage must survive until it returns
    ++ticks;
  });
  timer->SetInterval(100);
  timer->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return ticks == 2; }, 1000));
  PumpFor(1000);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(timer, nullptr);
}

// The tick at 2500 calls QuitLoop(7), which is the value RunLoop returns.
TEST_F(VirtualTime, RunLoopEndsWithTheCodeGivenToQuitLoop) {
  FormTimer timer([] { QuitLoop(7); });
  timer.SetInterval(2500);
  timer.SetEnabled(true);
  EXPECT_EQ(RunLoop(), 7);
  EXPECT_EQ(TickCount(), 2500);
}

// 23:59:50 is 86390 s past midnight, and 2.5 s later it is 86392.5. Another 10 s gives 86402.5,
// which wraps to 2.5.
TEST(VirtualClock, SleepMovesTheClockAndSecondsSinceMidnightFollowIt) {
  const auto start = fltest::LocalTime(2026, 12, 13, 23, 59, 50);
  const fltest::ScopedVirtualClock clock(start);
  EXPECT_EQ(TickCount(), 0);
  EXPECT_FLOAT_EQ(SecondsSinceMidnight(), 86390.0f);
  Sleep(2500);
  EXPECT_EQ(TickCount(), 2500);
  EXPECT_FLOAT_EQ(SecondsSinceMidnight(), 86392.5f);
  EXPECT_EQ(Now() - start, std::chrono::milliseconds(2500));
  Sleep(10000);  // past midnight: the count starts again from 0
  EXPECT_FLOAT_EQ(SecondsSinceMidnight(), 2.5f);
}

TEST(VirtualClock, EndOfScopeGivesTheRealClockBack) {
  {
    const fltest::ScopedVirtualClock clock(std::chrono::system_clock::now(), 5000);
    EXPECT_TRUE(IsVirtualClock());
    Sleep(60000);
    EXPECT_EQ(TickCount(), 60000);
  }
  // A second virtual clock must not be slowed by anything left from the first: PumpFor(1000) has
  // to return within 2.5 real seconds.
  EXPECT_FALSE(IsVirtualClock());
  // No grace left behind either: a virtual idle wait jumps at once.
  UseVirtualClock(std::chrono::system_clock::now());
  const auto real_start = std::chrono::steady_clock::now();
  PumpFor(1000);
  UseRealClock();
  EXPECT_LT(std::chrono::steady_clock::now() - real_start, std::chrono::milliseconds(2500));
}

TEST(Clock, RealClockMovesForward) {
  const int64_t t0 = TickCount();
  const auto n0 = Now();
  Sleep(5);
  EXPECT_GE(TickCount() - t0, 5);
  EXPECT_GT(Now(), n0);
  EXPECT_FALSE(IsVirtualClock());
}

// The backend's pump callback counts toolkit pumps, and its wait callback records each timeout and
// the watched descriptors.
TEST(LoopBackendTest, ToolkitEventsArePumpedAndWaitsGoThroughTheToolkit) {
  fltest::TempHome home;
  const HWND hwnd = CreateWindowHandle("w", [](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
  int pumps = 0;
  std::vector<int> waits;
  size_t fds_seen = 0;
  SetLoopBackend(LoopBackend{[&] { ++pumps; },
                             [&](const std::vector<int>& fds, int timeout_ms) {
                               waits.push_back(timeout_ms);
                               fds_seen = fds.size();
                             }});
  Pump();
  EXPECT_EQ(pumps, 1);
  PumpFor(30);
  ASSERT_FALSE(waits.empty());
  // The wait never exceeds what is left of the 30 ms.
  EXPECT_GT(waits[0], 0);
  EXPECT_LE(waits[0], 30);
  EXPECT_EQ(fds_seen, 1u);  // the message endpoint
  SetLoopBackend({});
  Pump();
  EXPECT_EQ(pumps, 3);  // one from Pump, two from PumpFor, none after the reset
  DestroyWindow(hwnd);
}

TEST(Watch, ReadableFdRunsItsCallbackUntilUnwatched) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int calls = 0;
  // Each call reads one byte, so the pipe is drained and does not stay readable.
  const WatchId id = WatchFd(fds[0], [&] {
    char c;
    if (read(fds[0], &c, 1) == 1) ++calls;
  });
  Pump();
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return calls == 1; }, 5000));
  UnwatchFd(id);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  // After UnwatchFd the "y" stays unread and the count stays at 1.
  Pump();
  EXPECT_EQ(calls, 1);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace platform
