/*
 * Checks which ports CheckIfComPortAllowed refuses, against a small SERIALCOMM set up by the
 * fixture. Also checks how GetComPortFromString maps texts to port numbers, first with no infrared
 * port and then with an infrared entry and a USB modem entry. The allowed cases cover device names
 * and port texts, including the exceptions list and port mode's passing over of "_mdm1".
 */
#include <gtest/gtest.h>

#include "portdiscovery/ports.h"
#include "portdiscovery/ports_test_fixture.h"

namespace portdiscovery::testing {
namespace {

class AllowedTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    // COM8 and COM10 sit behind names ending in mdm1, one of them an exception and one not, so
    // port mode and the exceptions list can be told apart.
    SetSerialComm({{"\\Device\\Serial0", "COM1"},
                   {"\\Device\\Mdm1", "COM7"},
                   {"\\Device\\ss_mdm1", "COM8"},
                   {"\\Device\\ssm_mdm1", "COM10"}});
  }
};

TEST_F(AllowedTest, DeviceNamesAndPortTexts) {
  struct Case {
    const char* text;
    int32_t allowed;
  };
  const Case cases[] = {
      {"\\Device\\Serial0", 1},
      {"\\Device\\ssm_mdm1", 1},  // an allowed exception, whatever its ending
      {"\\Device\\SSCDMDM1", 1},
      {"\\Device\\Mdm1", 0},
      {"\\Device\\BtObex0", 0},  // ending obex plus one character
      {"\\Device\\PhoneMgmt", 0},
      {"\\Device\\ss_mdm1", 0},  // as a device name the ending counts
      {"\\Device\\mdm3x", 0},
      {"COM1", 1},
      {"1", 1},
      {"COM7", 0},  // its device is \Device\Mdm1
      {"COM8", 1},  // in port mode "_mdm1" is passed over
      {"COM10", 1},
      {"COM5", 1},       // not in SERIALCOMM
      {"PhoneMgmt", 0},  // no number: the text itself is the device name
  };
  for (const Case& c : cases) EXPECT_EQ(CheckIfComPortAllowed(c.text), c.allowed) << c.text;
}

TEST_F(PortsTest, GetComPortFromStringWithoutInfrared) {
  struct Case {
    const char* text;
    int32_t usb_mode;
    int32_t port;
  };
  const Case cases[] = {
      {"COM12", 0, 12}, {"12", 0, 12},       {"Bluetooth", 0, 0}, {"USB", 0, 0},  {"USB", 3, 0},
      {"bt", 0, -2},    {"Infrared", 0, -2}, {"", 0, -2},         {"COM", 0, -2}, {"COMx7", 0, -2},
  };
  for (const Case& c : cases) {
    std::string s1, s2;
    EXPECT_EQ(GetComPortFromString(c.text, s1, s2, c.usb_mode), c.port) << c.text;
  }
}

TEST_F(PortsTest, GetComPortFromStringFindsInfraredAndUsbModems) {
  SetSerialComm({{"\\Device\\Serial0", "COM1"},
                 {"\\Device\\00000003", "COM4"},
                 {"\\Device\\USBSER002", "COM7"}});
  const std::string modem =
      "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0001";
  SetHklm(modem, "AttachedTo", "COM7");
  SetHklm(modem, "DriverDesc", "Phone USB Modem");
  std::string s1, s2;
  EXPECT_EQ(GetComPortFromString("Infrared", s1, s2), 4);
  EXPECT_EQ(GetComPortFromString("USB", s1, s2, 3), 7);
  // Without mode 3 the USB modem walk is skipped and the infrared answer stays.
  EXPECT_EQ(GetComPortFromString("USB", s1, s2, 0), 4);
  EXPECT_EQ(GetModemDriverDesc("COM7"), "Phone USB Modem");
  // The AttachedTo match is exact, so lower-case com7 finds no modem.
  EXPECT_EQ(GetModemDriverDesc("com7"), "");
}

}  // namespace
}  // namespace portdiscovery::testing
