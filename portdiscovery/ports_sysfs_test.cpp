// Port discovery over hardware keys that the provider made from a fake
// sysfs tree: the whole way from kernel devices to port kinds.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/hardware_keys.h"
#include "portdiscovery/com_subs.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_test_fixture.h"
#include "tests/support/fake_sysfs.h"

namespace portdiscovery::testing {
namespace {

class PortsOnSysfsTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    consoles = home.path() + "/consoles";
    std::ofstream(consoles) << "ttyS0                -W- (EC  p a)    4:64\n";
    tree.AddUart("ttyS0", 4, "00:00");  // the console: never listed
    tree.AddUart("ttyS1", 4, "00:01");
    PlugFtdi();
    tree.AddUsbDevice("1-3", "0fce", "d0e1", "", "Sony Ericsson", "K750", 2);
    tree.AddAcmTty("1-3", "ttyACM0", 1);
    tree.AddVirtualTty("rfcomm0", "00:1E:3A:11:22:33", "1");
    tree.AddVirtualTty("ircomm0");
    Refresh();
  }
  void PlugFtdi() {
    tree.AddUsbDevice("1-2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART");
    tree.AddUsbSerialTty("1-2", "ttyUSB0", "ftdi_sio");
  }
  void Refresh() {
    const platform::HardwareKeysResult r = platform::RefreshHardwareKeys(tree.root(), consoles);
    ASSERT_EQ(r.error, 0) << r.message;
  }
  // COM name the provider gave a device, from the COM name map.
  std::string PortOf(const std::string& dev) {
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

  fltest::FakeSysfs tree;
  std::string consoles;
};

TEST_F(PortsOnSysfsTest, EachDeviceHasItsKind) {
  struct Case {
    const char* dev;
    ovcomm::PortKind kind;
  };
  using ovcomm::PortKind;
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
  const std::string usb_other_order = PortOf("/dev/ttyUSB0") + ";" + PortOf("/dev/ttyACM0") + ";";
  const std::string listed = GetAllSerialPorts(4);
  EXPECT_TRUE(listed == usb || listed == usb_other_order) << listed;
  EXPECT_EQ(GetAllSerialPorts(2), PortOf("/dev/ircomm0") + ";");
  EXPECT_EQ(GetAllSerialPorts(8), PortOf("/dev/rfcomm0"));
}

TEST_F(PortsOnSysfsTest, ReplugGivesTheAdapterItsNumberAgain) {
  const std::string before = PortOf("/dev/ttyUSB0");
  tree.RemoveUsbDevice("1-2");
  Refresh();
  EXPECT_EQ(PortOf("/dev/ttyUSB0"), "");
  EXPECT_EQ(GetComPortDevice(before), "");
  PlugFtdi();
  Refresh();
  EXPECT_EQ(PortOf("/dev/ttyUSB0"), before);
  EXPECT_EQ(GetComPortKind(before), ovcomm::PortKind::kUsb);
}

}  // namespace
}  // namespace portdiscovery::testing
