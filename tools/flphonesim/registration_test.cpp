#include "tools/flphonesim/registration.h"

#include <gtest/gtest.h>

#include "common/regedit.h"
#include "platform/pty.h"
#include "tests/support/temp_home.h"

namespace phonesim {
namespace {

std::string Hklm(const char* key, const std::string& name) {
  return common::ReadRegValue(common::kHkeyLocalMachine, key, name);
}

TEST(DeviceNameFor, NamesDevicesTheWayTheirDriversDo) {
  EXPECT_EQ(DeviceNameFor(Kind::kUsb, 0), "\\Device\\USBSER000");
  EXPECT_EQ(DeviceNameFor(Kind::kUsb, 10), "\\Device\\USBSER00A");
  EXPECT_EQ(DeviceNameFor(Kind::kBluetooth, 1), "\\Device\\BthModem1");
  EXPECT_EQ(DeviceNameFor(Kind::kIrda, 0), "\\Device\\00000001");
  EXPECT_EQ(DeviceNameFor(Kind::kSerial, 2), "\\Device\\Serial2");
}

TEST(RegisterPort, TakesTheLowestFreeNumbersAndKeepsDeviceNamesWithoutGaps) {
  fltest::TempHome home;
  // A real port already owns COM1 (mapped and in SERIALCOMM).
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kComMapKey, "COM1", "/dev/ttyS0"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kSerialCommKey, "\\Device\\Serial0",
                                    "COM1"));
  // Live pseudo-terminals: entries whose device is gone would be taken over.
  platform::Pty ptys[3];
  for (platform::Pty& p : ptys) ASSERT_EQ(platform::OpenPty(&p), 0);
  PortRegistration a, b, c;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, ptys[0].slave_path, &a, &error)) << error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, ptys[1].slave_path, &b, &error)) << error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 7, ptys[2].slave_path, &c, &error)) << error;
  EXPECT_EQ(a.com, 2);
  EXPECT_EQ(b.com, 3);
  EXPECT_EQ(c.com, 7);
  EXPECT_EQ(a.device_name, "\\Device\\USBSER000");
  EXPECT_EQ(b.device_name, "\\Device\\USBSER001");
  EXPECT_EQ(c.device_name, "\\Device\\USBSER002");
  EXPECT_EQ(Hklm(kComMapKey, "COM3"), ptys[1].slave_path);
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "COM3");

  PortRegistration taken;
  EXPECT_FALSE(RegisterPort(Kind::kUsb, 7, "/dev/pts/904", &taken, &error));
  EXPECT_NE(error.find("COM7"), std::string::npos);

  // The first one leaves: the last USB device moves into its name.
  UnregisterPort(a);
  EXPECT_EQ(Hklm(kComMapKey, "COM2"), "");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "COM7");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "COM3");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER002"), "");
  UnregisterPort(c);  // found by its COM number despite the move
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "COM3");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "");
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), "/dev/ttyS0") << "real ports stay";
  for (platform::Pty& p : ptys) platform::ClosePty(&p);
}

TEST(RegisterPort, TakesOverWhatADeadSimulatorLeft) {
  fltest::TempHome home;
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyLocalMachine, kComMapKey, "COM1", "/dev/pts/987654"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kSerialCommKey,
                                    "\\Device\\BthModem0", "COM1"));
  PortRegistration r;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kBluetooth, 0, "/dev/pts/905", &r, &error)) << error;
  EXPECT_EQ(r.com, 1);
  EXPECT_EQ(r.device_name, "\\Device\\BthModem0");
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), "/dev/pts/905");
}

}  // namespace
}  // namespace phonesim

namespace phonesim {
namespace {

TEST(RegisterPort, LeavesComNumbersKeptForUnpluggedDevicesAlone) {
  fltest::TempHome home;
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SOFTWARE\\Fernlink\\HardwareKeys\\ComNumbers",
                                    "usb-0fce:d0cf-serial", "COM1"));
  platform::Pty pty;
  ASSERT_EQ(platform::OpenPty(&pty), 0);
  PortRegistration r;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, pty.slave_path, &r, &error)) << error;
  EXPECT_EQ(r.com, 2);
  UnregisterPort(r);
  platform::ClosePty(&pty);
}

}  // namespace
}  // namespace phonesim
