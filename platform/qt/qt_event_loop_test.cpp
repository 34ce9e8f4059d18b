// The platform loop served by Qt (offscreen): platform timers, messages from
// another process and Qt events share one loop, pumps nest both ways, and an
// idle loop blocks instead of spinning.
#include "platform/qt/qt_event_loop.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/event_loop.h"
#include "platform/testing/msgpeer_protocol.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

// CPU time (user + system) of this process, ms.
int64_t CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class QtLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseQtEventLoop());
    window = std::make_unique<QWidget>();
    window->resize(200, 100);
    window->show();
    // A loop that never wakes would hang the test: end it from Qt's side.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QuitLoop(-1); });
    guard.start(10000);
  }
  void TearDown() override {
    window.reset();
    StopUsingQtEventLoop();
  }

  fltest::TempHome home;
  std::unique_ptr<QWidget> window;
  QTimer guard;
};

TEST_F(QtLoopTest, PlatformTimersTickWhileAWindowIsUp) {
  int ticks = 0;
  FormTimer timer([&] {
    if (++ticks == 3) QuitLoop(7);
  });
  timer.SetInterval(30);
  timer.SetEnabled(true);
  const int64_t start = TickCount();
  EXPECT_EQ(RunLoop(), 7) << "the guard ended the loop: the platform timer never ticked";
  EXPECT_EQ(ticks, 3);
  EXPECT_GE(TickCount() - start, 3 * 30);
  EXPECT_TRUE(UsingQtEventLoop());
}

TEST_F(QtLoopTest, MessagesFromAnotherProcessArriveBesideQtEvents) {
  fltest::MessageRecorder recorder;
  const HWND self = recorder.NewWindow("qt loop test");
  ASSERT_NE(self, 0);
  fltest::Program peer;
  ASSERT_TRUE(peer.Start({fltest::BinDir() + "/fl_msgpeer", std::to_string(self)}));
  const auto ready = recorder.WaitFor(self, msgpeer::kPeerReady, fltest::kProcessDeadlineMs);
  ASSERT_TRUE(ready.has_value()) << "fl_msgpeer did not report";
  int qt_ticks = 0;
  QTimer qt_timer;
  QObject::connect(&qt_timer, &QTimer::timeout, [&] { ++qt_ticks; });
  qt_timer.start(5);

  constexpr int kCount = 200;
  ASSERT_TRUE(PostMessage(ready->wparam, msgpeer::kPeerEcho, self, kCount));
  EXPECT_TRUE(PumpUntil([&] { return recorder.Count(self, msgpeer::kPeerSeq) == kCount; },
                        fltest::kProcessDeadlineMs));
  const std::vector<fltest::Message> got = recorder.To(self);
  int expected = 0;
  for (const fltest::Message& m : got) {
    if (m.msg == msgpeer::kPeerSeq) {
      EXPECT_EQ(m.lparam, expected++);
    }
  }
  EXPECT_EQ(expected, kCount);
  // Qt's timer was served by the same loop meanwhile.
  EXPECT_TRUE(PumpUntil([&] { return qt_ticks > 0; }, 5000));
  PostMessage(ready->wparam, msgpeer::kPeerQuit, 0, 0);
  EXPECT_TRUE(peer.Wait());
}

TEST_F(QtLoopTest, PumpsNestBothWays) {
  // A Qt handler pumps until a platform timer ticked...
  int platform_ticks = 0;
  FormTimer timer([&] { ++platform_ticks; });
  timer.SetInterval(20);
  bool platform_seen_in_qt_handler = false;
  // ...and a platform tick pumps until a Qt event was handled.
  bool qt_seen_in_platform_tick = false;
  FormTimer pumping_timer;
  pumping_timer.SetInterval(10);
  pumping_timer.SetOnTick([&] {
    pumping_timer.SetEnabled(false);
    bool qt_fired = false;
    QTimer::singleShot(15, [&] { qt_fired = true; });
    qt_seen_in_platform_tick = PumpUntil([&] { return qt_fired; }, 5000);
    QuitLoop(0);
  });
  QTimer::singleShot(0, [&] {
    timer.SetEnabled(true);
    platform_seen_in_qt_handler = PumpUntil([&] { return platform_ticks >= 2; }, 5000);
    timer.SetEnabled(false);
    pumping_timer.SetEnabled(true);
  });
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_TRUE(platform_seen_in_qt_handler);
  EXPECT_TRUE(qt_seen_in_platform_tick);
}

TEST_F(QtLoopTest, MessagesToOwnWindowsRunInsideAQtHandler) {
  fltest::MessageRecorder recorder;
  const HWND self = recorder.NewWindow("own");
  ASSERT_NE(self, 0);
  int seen_inside = -1;
  QTimer::singleShot(0, [&] {
    PostMessage(self, 4242, 1, 2);
    Pump();
    seen_inside = recorder.Count(self, 4242);
    QuitLoop(0);
  });
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(seen_inside, 1);
}

TEST_F(QtLoopTest, DeferredDeletesWaitForTheOutermostPump) {
  QPointer<QObject> doomed = new QObject;
  bool alive_after_nested_pump = false;
  FormTimer timer;
  timer.SetInterval(5);
  timer.SetOnTick([&] {
    timer.SetEnabled(false);
    doomed->deleteLater();
    Pump();  // nested inside the tick, which itself runs in a pump
    alive_after_nested_pump = !doomed.isNull();
  });
  timer.SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return !timer.Enabled(); }, 5000));
  EXPECT_TRUE(alive_after_nested_pump) << "deleted inside the handler that still used it";
  Pump();
  EXPECT_TRUE(doomed.isNull()) << "never deleted";
}

TEST_F(QtLoopTest, AnIdleLoopBlocks) {
  // A watched descriptor that never becomes readable, a window shown, and a
  // platform timer that ends the loop after a second of nothing.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const WatchId watch = WatchFd(fds[0], [] {});
  FormTimer end([] { QuitLoop(0); });
  end.SetInterval(1000);
  end.SetEnabled(true);
  const int64_t wall_start = TickCount();
  const int64_t cpu_start = CpuMs();
  EXPECT_EQ(RunLoop(), 0);
  const int64_t wall = TickCount() - wall_start;
  const int64_t cpu = CpuMs() - cpu_start;
  UnwatchFd(watch);
  close(fds[0]);
  close(fds[1]);
  EXPECT_GE(wall, 1000);
  // A spinning loop uses the whole second; a loaded machine only adds wall time.
  EXPECT_LT(cpu * 5, wall) << cpu << " ms of CPU in " << wall << " ms idle";
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
