/*
 * Tests DeviceChangesBetween alone, then a DeviceNotifier against a fake machine and a recording
 * window. It covers an unplug and a plug of the fake FTDI adapter, the fallback timer on the
 * virtual clock, and ports added by the phone simulator's registrations. Kernel events stay off,
 * so refreshes come only from explicit Refresh calls or the fallback timer.
 */
#include "platform/device_notifier.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"
#include "tools/flphonesim/registration.h"

namespace platform {
namespace {

using Posts = std::vector<DeviceChangePost>;

TEST(DeviceChangesBetweenTest, ArrivalsThenRemovalsThenNodesChanged) {
  struct Case {
    const char* what;
    std::set<int> before, after;
    Posts posts;
  };
  const Case cases[] = {
      {"nothing changed", {1, 5}, {1, 5}, {}},
      {"port 3 arrived between 1 and 12",
       {1, 12},
       {1, 3, 12},
       {{kDeviceArrival, PackPortBroadcast(3)}, {kDevNodesChanged, 0}}},
      {"one in, two out",
       {1, 12},
       {4},
       {{kDeviceArrival, PackPortBroadcast(4)},
        {kDeviceRemoveComplete, PackPortBroadcast(1)},
        {kDeviceRemoveComplete, PackPortBroadcast(12)},
        {kDevNodesChanged, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceChangesBetween(c.before, c.after), c.posts) << c.what;
}

class DeviceNotifierTest : public ::testing::Test {
 protected:
  DeviceNotifier::Options Options(int fallback_ms) const {
    DeviceNotifier::Options o;
    o.sysfs_root = machine_.sysfs_root();
    o.consoles_file = machine_.consoles();
    o.fallback_ms = fallback_ms;
    o.use_kernel_events = false;
    return o;
  }
  // What the window received, as posts.
  Posts Received() const {
    Posts out;
    for (const fltest::Message& m : recorder_.To(window_)) {
      // Only message 537 counts; other messages the window receives are left out.
      if (m.msg == WM_DEVICECHANGE) out.push_back({static_cast<DeviceEvent>(m.wparam), m.lparam});
    }
    return out;
  }

  fltest::TempHome home_;
  fltest::FakeMachine machine_;
  fltest::MessageRecorder recorder_;
  // Declared after recorder_, so the recorder already exists when the window is made from it.
  HWND window_ = recorder_.NewWindow("manager");
};

// The FTDI adapter of the fake machine is COM5.
TEST_F(DeviceNotifierTest, UnplugAndPlugPostRemovalAndArrivalOfThePort) {
  DeviceNotifier notifier(window_, Options(0));
  ASSERT_EQ(notifier.last().error, 0) << notifier.last().message;
  ASSERT_TRUE(SerialCommPortNumbers().count(5));
  // Pumping lets any post from the constructor arrive before the window is checked for silence.
  PumpFor(20);
  EXPECT_TRUE(Received().empty()) << "the first refresh announces nothing";

  machine_.UnplugFtdi();
  // Two posts: the removal of COM5 and kDevNodesChanged.
  EXPECT_EQ(notifier.Refresh(), 2);
  ASSERT_TRUE(recorder_.WaitFor(window_, WM_DEVICECHANGE, 5000).has_value());
  // WaitFor returns on the first message; the short pump lets the second one arrive too.
  PumpFor(20);
  EXPECT_EQ(Received(),
            (Posts{{kDeviceRemoveComplete, PackPortBroadcast(5)}, {kDevNodesChanged, 0}}));

  recorder_.Clear();
  machine_.PlugFtdi();
  EXPECT_EQ(notifier.Refresh(), 2);
  ASSERT_TRUE(recorder_.WaitFor(window_, WM_DEVICECHANGE, 5000).has_value());
  PumpFor(20);
  EXPECT_EQ(Received(), (Posts{{kDeviceArrival, PackPortBroadcast(5)}, {kDevNodesChanged, 0}}));

  recorder_.Clear();
  EXPECT_EQ(notifier.Refresh(), 0) << "nothing changed";
}

TEST_F(DeviceNotifierTest, FallbackRefreshNoticesAnUnplugWithoutKernelEvents) {
  fltest::ScopedVirtualClock clock;
  DeviceNotifier notifier(window_, Options(kDeviceFallbackMs));
  machine_.UnplugFtdi();
  // On the virtual clock this wait jumps to the fallback timer's first tick at 2000 ms. That tick
  // is the first refresh after the unplug, so the recorded time cannot be below 2000.
  const auto m = recorder_.WaitFor(window_, WM_DEVICECHANGE, kDeviceFallbackMs + 500);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->wparam, kDeviceRemoveComplete);
  EXPECT_EQ(m->lparam, PackPortBroadcast(5));
  EXPECT_GE(m->at, kDeviceFallbackMs);
}

// A program's own registration is its own to announce; one whose owner died
// is taken out by the refresh, which is a removal.
TEST_F(DeviceNotifierTest, RegistrationsAreNotRepeatedButADeadOwnersPortIsRemoved) {
  DeviceNotifier notifier(window_, Options(0));
  phonesim::PortRegistration mine;
  std::string error;
  ASSERT_TRUE(phonesim::RegisterPort(phonesim::Kind::kUsb, 20, "/dev/pts/4242", &mine, &error))
      << error;
  // The port this process registered for itself causes no message.
  EXPECT_EQ(notifier.Refresh(), 0);

  fltest::Program child;
  // The child registers COM21 and exits, leaving a registration whose owner is dead.
  ASSERT_TRUE(child.Fork([] {
    phonesim::PortRegistration reg;
    std::string err;
    return phonesim::RegisterPort(phonesim::Kind::kUsb, 21, "/dev/pts/4243", &reg, &err) ? 0 : 1;
  }));
  ASSERT_TRUE(child.Wait());
  ASSERT_EQ(child.exit_code(), 0) << child.err();
  ASSERT_TRUE(SerialCommPortNumbers().count(21));

  // The refresh takes the dead owner's port out, giving a removal of 21 and kDevNodesChanged.
  EXPECT_EQ(notifier.Refresh(), 2);
  ASSERT_TRUE(recorder_.WaitFor(window_, WM_DEVICECHANGE, 5000).has_value());
  PumpFor(20);
  EXPECT_EQ(Received(),
            (Posts{{kDeviceRemoveComplete, PackPortBroadcast(21)}, {kDevNodesChanged, 0}}));
  phonesim::UnregisterPort(mine);
}

}  // namespace
}  // namespace platform
