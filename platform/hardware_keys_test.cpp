/*
 * Tests the hardware-keys refresh against a fake sysfs tree in a per-test temporary home, checking
 * the SERIALCOMM, COM Name Arbiter and Enum\USB values it writes. The fixture's FakeMachine
 * supplies the typical devices and runs the refresh. Tests change the tree between Refresh calls
 * to model plug, unplug and replug, then read the values back through the registry. Two further
 * tests use the real machine: one compares the listed ports with a plain look at /sys/class/tty,
 * and the other only checks that the tty monitor opens or reports why it cannot.
 */
#include "platform/hardware_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "tests/support/fake_machine.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/real_serial_devices.h"
#include "tests/support/registry_values.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace platform {
namespace {

namespace reg = registry;
using Values = fltest::RegistryValues;

// Empty for a missing value, so comparing with "" checks for absence as well as for an empty
// string.
std::string Read(const std::string& key, const std::string& name) {
  reg::Value v;
  return reg::QueryValue(reg::kLocalMachine, key, name, &v) == reg::kSuccess ? v.data : "";
}

void Write(const std::string& key, const std::string& name, const std::string& data) {
  // On failure ASSERT_EQ returns from this void helper only, not from the calling test.
  ASSERT_EQ(reg::SetValue(reg::kLocalMachine, key, name, reg::kString, data), reg::kSuccess);
}

// Enum\USB key of the fixture's FTDI adapter; its instance part is the serial number, which
// UsbEnumKey uses whenever the device has one.
const std::string kFtdiKey = std::string(kEnumUsbKey) + "\\VID_0403&PID_6001\\A50285BI";

// The typical machine, plus a UART slot without a chip (type 0), which is
// never listed.
class HardwareKeysTest : public ::testing::Test {
 protected:
  // The type-0 UART at ttyS2 is present in every test, so each test also checks that it stays
  // unlisted; the five ports counted below leave it out.
  void SetUp() override { tree.AddUart("ttyS2", 0, "00:02"); }
  void PlugFtdi() { machine.PlugFtdi(); }
  HardwareKeysResult Refresh() { return machine.RefreshHardwareKeys(); }
  fltest::TempHome home;
  fltest::FakeMachine machine;
  fltest::FakeSysfs& tree = machine.sysfs();
};

TEST_F(HardwareKeysTest, EachDeviceAppearsAsItsWindowsDriverNamesIt) {
  // One port each of infrared, Bluetooth, ACM, UART and the FTDI adapter; COM numbers follow tty
  // name order, and each name takes its family's first index, which is 1 for infrared.
  EXPECT_EQ(Refresh().ports, 5);
  // Tty order: ircomm0, rfcomm0, ttyACM0, ttyS1, ttyUSB0.
  EXPECT_EQ(fltest::LocalMachineValuesOf(kSerialCommKey), (Values{{"\\Device\\00000001", "COM1"},
                                                                  {"\\Device\\BthModem0", "COM2"},
                                                                  {"\\Device\\USBSER000", "COM3"},
                                                                  {"\\Device\\Serial0", "COM4"},
                                                                  {"\\Device\\VCP0", "COM5"}}));
  EXPECT_EQ(fltest::LocalMachineValuesOf(kComNameArbiterKey), (Values{{"COM1", "/dev/ircomm0"},
                                                                      {"COM2", "/dev/rfcomm0"},
                                                                      {"COM3", "/dev/ttyACM0"},
                                                                      {"COM4", "/dev/ttyS1"},
                                                                      {"COM5", "/dev/ttyUSB0"}}));
  EXPECT_EQ(Read(kFtdiKey, "FriendlyName"), "USB Serial Port (COM5)");
  EXPECT_EQ(Read(kFtdiKey, "Class"), "Ports");
  EXPECT_EQ(Read(kFtdiKey, "DeviceDesc"), "USB Serial Port");
  EXPECT_NE(Read(kFtdiKey, "Driver"), "");
  EXPECT_EQ(Read(kFtdiKey + "\\Device Parameters", "PortName"), "COM5");
  // The ACM modem is interface 01 of a composite device with no serial, so its instance is "0&"
  // plus its bus path 1-3 with "-" made safe.
  const std::string acm = std::string(kEnumUsbKey) + "\\VID_0FCE&PID_D0E1&MI_01\\0&1_3";
  EXPECT_EQ(Read(acm, "FriendlyName"), "USB Serial Device (COM3)");
  EXPECT_EQ(Read(acm + "\\Device Parameters", "PortName"), "COM3");
}

TEST_F(HardwareKeysTest, SecondRefreshChangesNothing) {
  Refresh();
  // Nothing differs on the second pass, so the refresh reports zero changes.
  EXPECT_EQ(Refresh().changes, 0);
}

TEST_F(HardwareKeysTest, ReplugKeepsTheComNumberAndNamesCloseUp) {
  Refresh();
  // Unplugging drops the port's SERIALCOMM and arbiter values and its Enum\USB key, along with the
  // VID/PID parent key it leaves empty.
  tree.RemoveUsbDevice("1-2");
  Refresh();
  EXPECT_FALSE(fltest::LocalMachineValuesOf(kSerialCommKey).count("\\Device\\VCP0"));
  EXPECT_FALSE(fltest::LocalMachineValuesOf(kComNameArbiterKey).count("COM5"));
  EXPECT_FALSE(reg::KeyExists(reg::kLocalMachine, kFtdiKey));
  EXPECT_FALSE(
      reg::KeyExists(reg::kLocalMachine, std::string(kEnumUsbKey) + "\\VID_0403&PID_6001"));

  // A second adapter plugged meanwhile gets a new number and the first name.
  tree.AddUsbDevice("1-6", "0403", "6001", "B777", "FTDI", "FT232R USB UART");
  tree.AddUsbSerialTty("1-6", "ttyUSB1", "ftdi_sio");
  Refresh();
  // COM5 stays reserved for the unplugged adapter's stable id, so the new adapter gets COM6, while
  // the freed name VCP0 goes to it.
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\VCP0"), "COM6");

  PlugFtdi();
  Refresh();
  // Under its old stable id the first adapter gets COM5 back; names follow tty order, so ttyUSB0
  // takes VCP0 and the second adapter moves to VCP1.
  EXPECT_EQ(Read(kComNameArbiterKey, "COM5"), "/dev/ttyUSB0");
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\VCP0"), "COM5");
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\VCP1"), "COM6");
  EXPECT_EQ(Read(kFtdiKey, "FriendlyName"), "USB Serial Port (COM5)");

  // Unplugging the first one renumbers the names without a gap.
  tree.RemoveUsbDevice("1-2");
  Refresh();
  // The remaining adapter moves to VCP0, so the family's names start again from the first index.
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\VCP0"), "COM6");
  EXPECT_FALSE(fltest::LocalMachineValuesOf(kSerialCommKey).count("\\Device\\VCP1"));
}

TEST_F(HardwareKeysTest, ComNumbersSurviveARestartOfTheStore) {
  Refresh();
  // Closing the store forces the next refresh to reopen it, so numbers must come from what was
  // written; after rfcomm0 goes, the FTDI adapter keeps COM5 rather than closing up the gap.
  reg::CloseStore();
  tree.RemoveTty("rfcomm0");
  Refresh();
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\VCP0"), "COM5");
  EXPECT_FALSE(fltest::LocalMachineValuesOf(kComNameArbiterKey).count("COM2"));
}

TEST_F(HardwareKeysTest, ValuesOfOthersSurviveAndAreNotReused) {
  // A simulated phone registered before the first refresh.
  Write(kSerialCommKey, "\\Device\\USBSER000", "COM3");
  Write(kComNameArbiterKey, "COM3", "/dev/pts/7");
  Write(kComNameArbiterKey, "COM1", "/dev/pts/8");
  Refresh();
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\USBSER000"), "COM3");
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\USBSER001"), "COM5");  // ttyACM0
  EXPECT_EQ(Read(kComNameArbiterKey, "COM3"), "/dev/pts/7");
  EXPECT_EQ(Read(kComNameArbiterKey, "COM1"), "/dev/pts/8");
  EXPECT_EQ(Read(kComNameArbiterKey, "COM2"), "/dev/ircomm0");

  // Someone overwrites a value the provider wrote: it is theirs from now on.
  Write(kSerialCommKey, "\\Device\\Serial0", "COM40");
  tree.RemoveUsbDevice("1-2");
  tree.RemoveUsbDevice("1-3");
  tree.RemoveTty("ttyS1");
  tree.RemoveTty("rfcomm0");
  tree.RemoveTty("ircomm0");
  Refresh();
  EXPECT_EQ(fltest::LocalMachineValuesOf(kSerialCommKey),
            (Values{{"\\Device\\USBSER000", "COM3"}, {"\\Device\\Serial0", "COM40"}}));
  EXPECT_EQ(fltest::LocalMachineValuesOf(kComNameArbiterKey),
            (Values{{"COM3", "/dev/pts/7"}, {"COM1", "/dev/pts/8"}}));

  // The UART comes back: it keeps its number, but its name is someone else's.
  tree.AddUart("ttyS1", 4, "00:01");
  Refresh();
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\Serial1"), "COM6");
  EXPECT_EQ(Read(kSerialCommKey, "\\Device\\Serial0"), "COM40");
}

TEST_F(HardwareKeysTest, DriverlessPhoneIsListedWithoutDriver) {
  // No tty is added, so no serial driver claims the phone; its serial is empty, so the instance is
  // the bus path "0&1_5", and the description is the product text alone.
  tree.AddUsbDevice("1-5", "0421", "0802", "", "Nokia", "Nokia 6230i");
  Refresh();
  const std::string key = std::string(kEnumUsbKey) + "\\VID_0421&PID_0802\\0&1_5";
  EXPECT_EQ(Read(key, "DeviceDesc"), "Nokia 6230i");
  EXPECT_EQ(Read(key, "Driver"), "");
  EXPECT_EQ(Read(key, "Class"), "");
  EXPECT_FALSE(reg::KeyExists(reg::kLocalMachine, key + "\\Device Parameters"));
  tree.RemoveUsbDevice("1-5");
  Refresh();
  // Unplugging removes the phone's key just as it does for a serial device.
  EXPECT_FALSE(reg::KeyExists(reg::kLocalMachine, key));
}

// The provider on this machine's real sysfs lists exactly the serial devices
// that a plain look at /sys/class/tty finds.
TEST(HardwareKeysRealMachine, ListsTheRealSerialDevices) {
  fltest::TempHome home;
  const HardwareKeysResult r = RefreshHardwareKeys();
  // Stops here when the refresh fails, since the comparisons below would only repeat that failure.
  ASSERT_EQ(r.error, 0) << r.message;

  const std::set<std::string> expected = fltest::RealSerialDevices();
  std::set<std::string> listed;
  for (const auto& [port, path] : fltest::LocalMachineValuesOf(kComNameArbiterKey))
    listed.insert(path);
  EXPECT_EQ(listed, expected);
  // Each listed port gets exactly one SERIALCOMM name, so the counts must match.
  EXPECT_EQ(fltest::LocalMachineValuesOf(kSerialCommKey).size(), expected.size());
  EXPECT_EQ(r.ports, static_cast<int>(expected.size()));
}

TEST(TtyMonitor, OpensOnTheKernelSourceOrSaysWhy) {
  TtyMonitor m;
  std::string error;
  // Opening can fail where the kernel source is unavailable; the test then only requires an
  // explanation and no descriptor.
  if (!m.Open(&error)) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m.Fd(), -1);
    return;
  }
  EXPECT_GE(m.Fd(), 0);
  // DrainEvents returns false when no tty event was pending.
  EXPECT_FALSE(m.DrainEvents());  // nothing plugged while the test runs
}

}  // namespace
}  // namespace platform
