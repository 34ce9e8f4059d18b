/*
 * Tests the Qt backend of the platform loop, which the fixture installs before each test and
 * removes after it. The tests check that Qt and form timers both tick, that a Qt timer can end
 * RunLoop with its code, that writing a pipe wakes the wait and runs the watch callback, and that
 * an idle pump uses little CPU.
 */
#include "controls/gallery/qt_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QTimer>

#include "platform/event_loop.h"
#include "tests/support/program.h"

namespace gallery {
namespace {

// User plus system CPU time of this process, in milliseconds.
int64_t CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

class QtInPlatformLoop : public ::testing::Test {
 protected:
  void SetUp() override { UseQtInPlatformLoop(); }
  void TearDown() override { StopQtInPlatformLoop(); }
};

TEST_F(QtInPlatformLoop, QtTimersAndFormTimersBothRun) {
  int qt_ticks = 0;
  QTimer qt_timer;
  QObject::connect(&qt_timer, &QTimer::timeout, [&] { ++qt_ticks; });
  qt_timer.start(20);
  int form_ticks = 0;
  platform::FormTimer form_timer([&] { ++form_ticks; });
  form_timer.SetInterval(20);
  form_timer.SetEnabled(true);
  EXPECT_TRUE(platform::PumpUntil([&] { return qt_ticks >= 3 && form_ticks >= 3; }, 5000));
}

TEST_F(QtInPlatformLoop, RunLoopEndsFromAQtEvent) {
  QTimer::singleShot(10, [] { platform::QuitLoop(7); });
  EXPECT_EQ(platform::RunLoop(), 7);
}

TEST_F(QtInPlatformLoop, WatchedDescriptorWakesTheWait) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  bool readable = false;
  const platform::WatchId id = platform::WatchFd(fds[0], [&] {
    char c;
    readable = read(fds[0], &c, 1) == 1;
  });
  QTimer::singleShot(20, [&] { ASSERT_EQ(write(fds[1], "x", 1), 1); });
  EXPECT_TRUE(platform::PumpUntil([&] { return readable; }, 5000));
  platform::UnwatchFd(id);
  close(fds[0]);
  close(fds[1]);
}

TEST_F(QtInPlatformLoop, AnIdleLoopWaitsInsteadOfSpinning) {
  const int64_t cpu_before = CpuMs();
  const int64_t wall_before = fltest::RealMs();
  platform::PumpFor(400);
  const int64_t wall = fltest::RealMs() - wall_before;
  const int64_t cpu = CpuMs() - cpu_before;
  // A 400 ms pump allows less than 100 ms of CPU by the check below.
  EXPECT_GE(wall, 350);
  // A loop that spins burns the whole wait; a waiting one next to nothing.
  EXPECT_LT(cpu, wall / 4) << "cpu " << cpu << " ms in " << wall << " ms";
}

}  // namespace
}  // namespace gallery
