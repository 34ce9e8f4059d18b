// Port discovery over hardware keys that the provider made from a fake
// sysfs tree: the whole way from kernel devices to port kinds.
#include <gtest/gtest.h>

#include "platform/hardware_keys.h"
#include "portdiscovery/com_subs.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_test_fixture.h"
#include "tests/support/fake_machine.h"

namespace portdiscovery::testing {
namespace {

// The typical machine: ttyS0 is its console and never listed.
class PortsOnSysfsTest : public PortsTest {
 protected:
  // Builds the hardware keys from the fake sysfs tree before each test; a non-zero error would
  // leave no ports to look up.
  void SetUp() override {
    PortsTest::SetUp();
    ASSERT_EQ(machine.RefreshHardwareKeys().error, 0);
  }
  // COM name the provider gave a device, from the COM name map.
  std::string PortOf(const std::string& dev) {
    // Walks the arbiter values by index until an empty name or "-1", and returns the value name
    // whose data is the device path.
    for (int i = 0;; ++i) {
      std::string name =
          common::EnumRegValue(common::kHkeyLocalMachine, platform::kComNameArbiterKey, i);
      if (name.empty() || name == "-1") return "";
      if (common::ReadRegValue(common::kHkeyLocalMachine, platform::kComNameArbiterKey, name) ==
          dev) {
        return name;
      }
    }
  }

  fltest::FakeMachine machine;
};

TEST_F(PortsOnSysfsTest, EachDeviceHasItsKind) {
  struct Case {
    const char* dev;
    ovcomm::PortKind kind;
  };
  using ovcomm::PortKind;
  // One device per kind; each must also have a SERIALCOMM device name for its COM name.
  const Case cases[] = {{"/dev/ttyS1", PortKind::kSerial},
                        {"/dev/ttyUSB0", PortKind::kUsb},
                        {"/dev/ttyACM0", PortKind::kUsb},
                        {"/dev/rfcomm0", PortKind::kBluetooth},
                        {"/dev/ircomm0", PortKind::kInfrared}};
  for (const Case& c : cases) {
    const std::string port = PortOf(c.dev);
    ASSERT_FALSE(port.empty()) << c.dev;
    EXPECT_FALSE(GetComPortDevice(port).empty()) << c.dev;
    EXPECT_EQ(GetComPortKind(port), c.kind) << c.dev;
  }
  EXPECT_EQ(PortOf("/dev/ttyS0"), "");
}

TEST_F(PortsOnSysfsTest, EachDeviceIsListedUnderItsOwnSwitch) {
  EXPECT_EQ(GetAllSerialPorts(1), PortOf("/dev/ttyS1") + ";");
  const std::string usb = PortOf("/dev/ttyACM0") + ";" + PortOf("/dev/ttyUSB0") + ";";
  // The two USB ports may come in either order, so both orders are accepted.
  const std::string usb_other_order = PortOf("/dev/ttyUSB0") + ";" + PortOf("/dev/ttyACM0") + ";";
  const std::string listed = GetAllSerialPorts(4);
  EXPECT_TRUE(listed == usb || listed == usb_other_order) << listed;
  EXPECT_EQ(GetAllSerialPorts(2), PortOf("/dev/ircomm0") + ";");
  // The Bluetooth list carries no trailing ';'.
  EXPECT_EQ(GetAllSerialPorts(8), PortOf("/dev/rfcomm0"));
}

TEST_F(PortsOnSysfsTest, ReplugGivesTheAdapterItsNumberAgain) {
  const std::string before = PortOf("/dev/ttyUSB0");
  machine.UnplugFtdi();
  // After this refresh the unplugged adapter has neither an arbiter entry nor a device name.
  machine.RefreshHardwareKeys();
  EXPECT_EQ(PortOf("/dev/ttyUSB0"), "");
  EXPECT_EQ(GetComPortDevice(before), "");
  machine.PlugFtdi();
  machine.RefreshHardwareKeys();
  // Plugging the same adapter back in gives it the COM name it had before, and it is classed as
  // USB again.
  EXPECT_EQ(PortOf("/dev/ttyUSB0"), before);
  EXPECT_EQ(GetComPortKind(before), ovcomm::PortKind::kUsb);
}

}  // namespace
}  // namespace portdiscovery::testing
