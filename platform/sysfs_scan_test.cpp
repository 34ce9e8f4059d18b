/*
 * Checks the sysfs scanner against a fake tree that FakeSysfs builds in SetUp, holding one port of
 * each kind plus entries the scan must drop. The tests go only through the public functions. They
 * compare the sorted port list, the stable ids, the USB details and the driverless phone list
 * against fixed values, and also check the console parser, the name order and the vendor check.
 */
#include "platform/sysfs_scan.h"

#include <gtest/gtest.h>

#include "tests/support/fake_sysfs.h"

namespace platform::sysfs {
namespace {

// One of each kind, plus what must be left out: a console UART, a ttyS
// without UART, a virtual console, a mouse and a driverless Nokia phone.
class SysfsScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.AddUart("ttyS0", 4, "00:00");
    // A type of 0 marks a ttyS with no UART behind it, so ClassifyTty rejects it.
    tree.AddUart("ttyS1", 0, "00:01");
    tree.AddUart("ttyS2", 4, "00:02");
    tree.AddUsbDevice("1-2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART");
    tree.AddUsbSerialTty("1-2", "ttyUSB0", "ftdi_sio");
    tree.AddUsbDevice("1-3", "0fce", "d0e1", "", "Sony Ericsson", "K750", 2);
    tree.AddAcmTty("1-3", "ttyACM0", 1);
    tree.AddVirtualTty("rfcomm0", "00:1E:3A:11:22:33", "1");
    tree.AddVirtualTty("ircomm0");
    tree.AddVirtualTty("tty1");
    // A vendor outside the phone-maker set, with no tty, so it belongs in neither list.
    tree.AddUsbDevice("1-4", "046d", "c077", "", "Logitech", "USB Optical Mouse");
    // A phone-maker vendor with no tty: the one expected driverless phone.
    tree.AddUsbDevice("1-5", "0421", "0802", "", "Nokia", "Nokia 6230i");
  }
  fltest::FakeSysfs tree;
};

TEST_F(SysfsScanTest, ClassifiesEachKindAndLeavesOutConsolesAndEmptyUarts) {
  // ttyS0 has a real UART but is passed as a console, so it is skipped.
  const ScanResult r = ScanSerialDevices(tree.root(), {"ttyS0"});
  struct Expected {
    const char* tty;
    TtyKind kind;
    const char* driver;
    const char* stable_id;
  };
  // The order follows TtyNameLess, where prefixes compare as strings: "ircomm" < "rfcomm" <
  // "ttyACM" < "ttyS" < "ttyUSB". ttyACM0 has no serial, so its id uses "@1-3", while ttyUSB0 uses
  // its serial.
  const Expected expected[] = {
      {"ircomm0", TtyKind::kIrcomm, "ircomm", "ircomm:ircomm0"},
      {"rfcomm0", TtyKind::kRfcomm, "rfcomm", "rfcomm:00:1E:3A:11:22:33:1"},
      {"ttyACM0", TtyKind::kUsbAcm, "cdc_acm", "usb:0fce:d0e1:@1-3:01:0"},
      {"ttyS2", TtyKind::kUart, "serial", "uart:devices/pnp0/00:02/00:02:0/00:02:0.0"},
      {"ttyUSB0", TtyKind::kUsbSerial, "ftdi_sio", "usb:0403:6001:A50285BI:00:0"},
  };
  ASSERT_EQ(r.ports.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].tty);
    EXPECT_EQ(r.ports[i].tty, expected[i].tty);
    EXPECT_EQ(r.ports[i].dev_path, std::string("/dev/") + expected[i].tty);
    EXPECT_EQ(r.ports[i].kind, expected[i].kind);
    EXPECT_EQ(r.ports[i].driver, expected[i].driver);
    EXPECT_EQ(r.ports[i].stable_id, expected[i].stable_id);
  }
  // In the sorted list, index 2 is ttyACM0 and index 4 is ttyUSB0.
  const UsbInfo& acm = r.ports[2].usb;
  EXPECT_TRUE(acm.composite);
  EXPECT_EQ(acm.interface_number, "01");
  EXPECT_EQ(acm.manufacturer, "Sony Ericsson");
  EXPECT_FALSE(r.ports[4].usb.composite);

  ASSERT_EQ(r.driverless_phones.size(), 1u);
  EXPECT_EQ(r.driverless_phones[0].product, "Nokia 6230i");
  EXPECT_EQ(r.driverless_phones[0].bus_path, "1-5");
}

// ClassifyTty ignores consoles, so ttyS0 is accepted here. ttyS1 (type 0), tty1 (no device), an
// absent name and a name containing '/' are rejected.
TEST_F(SysfsScanTest, ConsoleIsListedWhenNotAConsole) {
  SerialDevice d;
  EXPECT_TRUE(ClassifyTty(tree.root(), "ttyS0", &d));
  EXPECT_FALSE(ClassifyTty(tree.root(), "ttyS1", &d));
  EXPECT_FALSE(ClassifyTty(tree.root(), "tty1", &d));
  EXPECT_FALSE(ClassifyTty(tree.root(), "ttyS9", &d));
  EXPECT_FALSE(ClassifyTty(tree.root(), "../ttyS0", &d));
}

TEST_F(SysfsScanTest, PhoneWithTtyIsNotDriverless) {
  // Giving the device on 1-5 a tty adds its bus path to the seen set, so it drops out of
  // driverless_phones.
  tree.AddAcmTty("1-5", "ttyACM1", 0);
  const ScanResult r = ScanSerialDevices(tree.root(), {});
  EXPECT_TRUE(r.driverless_phones.empty());
}

TEST(SysfsScan, MissingTreeGivesNothing) {
  // Both directory listings fail without throwing, and both lists stay empty.
  const ScanResult r = ScanSerialDevices("/nonexistent/sysfs", {});
  EXPECT_TRUE(r.ports.empty());
  EXPECT_TRUE(r.driverless_phones.empty());
}

TEST(SysfsScan, ParsesConsolesAndOrdersTtyNames) {
  // Takes the first word of each line; the blank line adds nothing.
  EXPECT_EQ(ParseConsoles("ttyS0                -W- (EC  p a)    4:64\ntty0 -WU (E) 4:1\n\n"),
            (std::set<std::string>{"ttyS0", "tty0"}));
  EXPECT_TRUE(TtyNameLess("ttyUSB2", "ttyUSB10"));
  EXPECT_FALSE(TtyNameLess("ttyUSB10", "ttyUSB2"));
  // The prefix decides before the number.
  EXPECT_TRUE(TtyNameLess("ttyACM9", "ttyUSB0"));
  // Upper-case hex still matches.
  EXPECT_TRUE(IsPhoneMakerVendor("0FCE"));
  EXPECT_FALSE(IsPhoneMakerVendor("0403"));
}

}  // namespace
}  // namespace platform::sysfs
