// The simulator announces its port to the windows of its session, since a
// pseudo-terminal makes no kernel device event.
#include <gtest/gtest.h>

#include "platform/device_change.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace phonesim {
namespace {

// Starts the simulator binary on COM17. Readiness is the "READY COM17" line on its output.
TEST(SimBroadcastTest, ArrivalOnRegistrationAndRemovalOnSigterm) {
  fltest::TempHome home;
  fltest::MessageRecorder recorder;
  const platform::HWND window = recorder.NewWindow("listener");
  ASSERT_NE(window, 0);

  fltest::Program sim;
  ASSERT_TRUE(sim.Start({fltest::BinDir() + "/flphonesim", "--com", "17"}));
  ASSERT_TRUE(sim.WaitForOutput("READY COM17")) << sim.err();
  // The announcement is a WM_DEVICECHANGE with kDeviceArrival, whose lparam is
  // PackPortBroadcast(17). It must arrive within 10000 ms.
  const auto arrival = recorder.WaitFor(window, platform::WM_DEVICECHANGE, 10000);
  ASSERT_TRUE(arrival.has_value());
  EXPECT_EQ(arrival->wparam, platform::kDeviceArrival);
  EXPECT_EQ(arrival->lparam, platform::PackPortBroadcast(17));

  // After SIGTERM the simulator must exit with code 0 and still send kDeviceRemoveComplete for the
  // same packed port number.
  sim.Kill(SIGTERM);
  ASSERT_FALSE(sim.running());
  EXPECT_EQ(sim.exit_code(), 0) << sim.err();
  const auto removal = recorder.WaitFor(window, platform::WM_DEVICECHANGE, 10000);
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(removal->wparam, platform::kDeviceRemoveComplete);
  EXPECT_EQ(removal->lparam, platform::PackPortBroadcast(17));
}

}  // namespace
}  // namespace phonesim
