/*
 * Tests how device-change records pack into lParam and read back, and that a broadcast of message
 * 537 reaches the session's windows with its wParam and lParam unchanged.
 */
#include "platform/device_change.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

TEST(DeviceChangeTest, PortRecordsReadBackAsTheirComName) {
  struct Case {
    int32_t com;
    const char* name;
  };
  // 1 and 65535 are the ends of the range a port record accepts.
  const Case cases[] = {{1, "COM1"}, {5, "COM5"}, {255, "COM255"}, {65535, "COM65535"}};
  for (const Case& c : cases) {
    const LPARAM packed = PackPortBroadcast(c.com);
    ASSERT_NE(packed, 0) << c.com;
    const std::optional<DeviceBroadcast> record = ReadDeviceBroadcast(packed);
    ASSERT_TRUE(record.has_value()) << c.com;
    EXPECT_EQ(record->device_type, DeviceType::kPort) << c.com;
    EXPECT_EQ(record->name, c.name);
  }
}

TEST(DeviceChangeTest, NumbersThatAreNoPortPackToNoRecord) {
  for (int32_t com : {0, -1, 65536, INT32_MIN}) EXPECT_EQ(PackPortBroadcast(com), 0) << com;
}

TEST(DeviceChangeTest, VolumeRecordHasNoName) {
  const std::optional<DeviceBroadcast> record =
      ReadDeviceBroadcast(PackBroadcast(DeviceType::kVolume));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->device_type, DeviceType::kVolume);
  EXPECT_EQ(record->name, "");
}

TEST(DeviceChangeTest, BadValuesReadAsNoRecord) {
  struct Case {
    const char* what;
    uint32_t bits;
  };
  // Each value fails one check of ReadDeviceBroadcast: 0x83000005 has bit 31 set, 0x01000005 has
  // type 1, 0x03010005 is a port with 0x01 in bits 16-23, and 0x00000005 is the OEM type with a
  // payload.
  const Case cases[] = {
      {"zero", 0},
      {"top bit set", 0x83000005u},
      {"all bits", 0xFFFFFFFFu},
      {"unknown type 1", 0x01000005u},
      {"unknown type 0x7F", 0x7F000005u},
      {"port without number", 0x03000000u},
      {"port with bits 16-23", 0x03010005u},
      {"volume with a payload", 0x02000001u},
      {"OEM with a payload", 0x00000005u},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadDeviceBroadcast(static_cast<LPARAM>(c.bits)).has_value()) << c.what;
  }
}

TEST(DeviceChangeTest, BroadcastReachesEveryTitledWindowOfTheSession) {
  fltest::TempHome home;
  fltest::MessageRecorder recorder;
  const HWND a = recorder.NewWindow("first");
  const HWND b = recorder.NewWindow("second");
  const HWND untitled = recorder.NewWindow("");
  ASSERT_NE(a, 0);
  ASSERT_NE(b, 0);
  ASSERT_NE(untitled, 0);

  // Port 7 packs to 0x03000007; the count of 2 means the untitled window is not among the windows
  // posted to.
  EXPECT_EQ(BroadcastDeviceChange(kDeviceArrival, PackPortBroadcast(7)), 2);
  for (HWND w : {a, b}) {
    const auto m = recorder.WaitFor(w, WM_DEVICECHANGE, 5000);
    ASSERT_TRUE(m.has_value()) << w;
    EXPECT_EQ(m->wparam, kDeviceArrival);
    EXPECT_EQ(m->lparam, PackPortBroadcast(7));
  }
  // Gives any post to the untitled window time to arrive before its count is checked.
  PumpFor(50);
  EXPECT_EQ(recorder.Count(untitled, WM_DEVICECHANGE), 0);
}

}  // namespace
}  // namespace platform
