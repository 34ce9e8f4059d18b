/*
 * Checks how ports get their kind. A refill from SERIALCOMM is followed by the Bluetooth and USB
 * passes, which mark ports by device name, by friendly names and PortName values under the Enum
 * keys, and by Widcomm and BlueSoleil entries. The infrared answer comes from the IrComm values, a
 * cached device-name scan, enumerated IrDA devices and a SERIALCOMM fallback. Each test writes
 * registry values through the PortsTest fixture and moves the fixture clock `now` to step across
 * caches. In these expectations kind 8 is Bluetooth, 4 is USB and 0 is unmarked; a second fixture
 * sends the debug log into the temporary home to check the trace.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "common/debug.h"
#include "portdiscovery/bluetooth_lite.h"
#include "portdiscovery/com_subs.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_test_fixture.h"
#include "tests/support/temp_home.h"

namespace portdiscovery::testing {
namespace {

const std::string kEnumUsb = platform::kEnumUsbKey;

// Kind of each port after a refill and both kind passes.
std::map<int32_t, int32_t> KindsAfterRefresh() {
  // Both switches are on, so Bluetooth and unallowed ports are kept for the passes to mark, the
  // same sequence GetAllSerialPorts runs.
  PortArray numbers, kinds;
  GetSerialCommPorts(numbers, kinds, true, true);
  CheckNumBtComPorts(numbers, kinds);
  CheckUSBComPorts(numbers, kinds);
  std::map<int32_t, int32_t> out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Zero numbers are array filler and are left out; a kind past the end of a shorter kinds array
    // counts as 0.
    if (numbers[i] != 0) out[numbers[i]] = i < kinds.size() ? kinds[i] : 0;
  }
  return out;
}

TEST_F(PortsTest, BluetoothPortsFromDeviceNamesAndRootPorts) {
  // BthModem and avmbtserial device names are Bluetooth from the name alone, while COM8 and COM9
  // can only get a kind from the Root\PORTS friendly names below.
  SetSerialComm({{"\\Device\\BthModem0", "COM6"},
                 {"\\Device\\avmbtserial3", "COM7"},
                 {"\\Device\\Serial0", "COM1"},
                 {"\\Device\\Serial1", "COM8"},
                 {"\\Device\\VCP0", "COM9"}});
  // A friendly name that names Bluetooth marks the port in its parentheses, COM8, while the plain
  // one for COM9 leaves it at 0.
  SetHklm("SYSTEM\\CurrentControlSet\\Enum\\Root\\PORTS\\0000", "FriendlyName",
          "Standard Serial over Bluetooth link (COM8)");
  SetHklm("SYSTEM\\CurrentControlSet\\Enum\\Root\\PORTS\\0001", "FriendlyName",
          "Communications Port (COM9)");
  EXPECT_EQ(KindsAfterRefresh(),
            (std::map<int32_t, int32_t>{{6, 8}, {7, 8}, {1, 0}, {8, 8}, {9, 0}}));
  // No kinds array at all, so the pass has to size kinds itself before it can mark COM6 at index
  // 0.
  PortArray numbers = {6}, kinds;
  EXPECT_EQ(CheckNumBtComPorts(numbers, kinds), 0);  // grown to reach the port's index
  EXPECT_EQ(kinds, PortArray({8}));
}

TEST_F(PortsTest, UsbPortsFromEveryDriverTheyComeFrom) {
  // Prolific, Nokia, usbserdr, ss_mdm and USBSER device names all lead to USB (4), except
  // USBSER003; Serial0 and VCP0 stay 0.
  SetSerialComm({{"\\Device\\ProlificSerial0", "COM5"},
                 {"\\Device\\Serial0", "COM1"},
                 {"\\Device\\VCP0", "COM2"},
                 {"\\Device\\Nokia0", "COM9"},
                 {"\\Device\\usbserdr0", "COM10"},
                 {"\\Device\\ss_mdm0", "COM11"},
                 {"\\Device\\USBSER001", "COM12"},
                 {"\\Device\\USBSER003", "COM13"}});
  // A friendly name ending in "(COM5)" marks COM5 as USB.
  SetHklm(kEnumUsb + "\\VID_067B&PID_2303\\5&1", "FriendlyName",
          "Prolific USB-to-Serial Comm Port (COM5)");
  // USB and SERIAL without "(COM": no port, and PortName is not asked.
  SetHklm(kEnumUsb + "\\VID_0403&PID_6001\\A1", "FriendlyName", "USB Serial Port");
  SetHklm(kEnumUsb + "\\VID_0403&PID_6001\\A1\\Device Parameters", "PortName", "COM2");
  SetHklm(kEnumUsb + "\\ROOT_HUB20\\4&1\\Device Parameters", "PortName", "COM1");
  SetHklm("SYSTEM\\CurrentControlSet\\Enum\\NMWCD\\VID_0421&PID_0802\\1\\Device Parameters",
          "PortName", "COM9");
  // Number 2 has neither name: the walk ends before USBSER003.
  EXPECT_EQ(KindsAfterRefresh(),
            (std::map<int32_t, int32_t>{
                {5, 4}, {1, 0}, {2, 0}, {9, 4}, {10, 4}, {11, 4}, {12, 4}, {13, 0}}));
}

TEST_F(PortsTest, UsbPortNameUsedWithoutFriendlyName) {
  SetSerialComm({{"\\Device\\X0", "COM3"}, {"\\Device\\X1", "COM4"}});
  // Under Enum\USB a PortName alone marks the port: COM3 matches, but "com4" does not match COM4,
  // which stays 0.
  SetHklm(kEnumUsb + "\\VID_1111&PID_2222\\1\\Device Parameters", "PortName", "COM3");
  SetHklm(kEnumUsb + "\\VID_1111&PID_2222\\2\\Device Parameters", "PortName", "com4");
  EXPECT_EQ(KindsAfterRefresh(), (std::map<int32_t, int32_t>{{3, 4}, {4, 0}}));
}

TEST_F(PortsTest, WidcommPortsAreMarkedFromEntryOneOn) {
  const std::string key = "Software\\Widcomm\\BTConfig\\AutoConnect\\";
  SetHklm(key + "0005", "BDName", "Phone");
  SetHklm(key + "0003", "BDName", "Headset");
  // Port 3 sits at index 0, so its Headset entry 0003 is never used, while port 5 at index 1 gets
  // kind 8; the trailing 0 is filler.
  PortArray numbers = {3, 5, 0}, kinds(3, 0);
  EXPECT_TRUE(AddBtDevices(numbers, kinds));
  EXPECT_EQ(kinds, PortArray({0, 8, 0}));  // entry 0 is not looked at
  PortArray none = {4}, none_kinds = {0};
  // Port 4 has no Widcomm entry, so nothing is marked and the call answers false.
  EXPECT_FALSE(AddBtDevices(none, none_kinds));
}

TEST_F(PortsTest, InfraredPortTypes) {
  // Serial2 holds COM10 and is checked before the IrComm values, and IrComm0 holds COM4.
  SetSerialComm({{"IrComm0", "COM4"}, {"\\Device\\Serial2", "COM10"}});
  // A bare number is found as a substring of the upper-cased IrComm value, and a lower-case name
  // is upper-cased first.
  EXPECT_EQ(GetComPortType("4"), "per Irda");
  EXPECT_EQ(GetComPortType("COM4"), "per Irda");
  EXPECT_EQ(GetComPortType("com4"), "per Irda");
  EXPECT_EQ(GetComPortType("COM1"), "");  // "COM10" holds "COM1": a serial port
  // COM5 is in neither value, and the device-name scan finds no \Device\0000… entries.
  EXPECT_EQ(GetComPortType("COM5"), "");
}

TEST_F(PortsTest, DeviceNameScanIsCachedForTwoSeconds) {
  SetSerialComm({{"\\Device\\00000001", "COM4"}});
  EXPECT_EQ(GetComPortType("COM4"), "per Irda");  // a hit does not renew the cache
  EXPECT_EQ(GlobalPorts().Cache.LastDeviceScan, 0);
  EXPECT_EQ(GetComPortType("COM5"), "");  // full scan, cached from now
  EXPECT_EQ(GlobalPorts().Cache.DeviceList, ";COM4;");
  SetSerialComm({{"\\Device\\00000002", "COM5"}});
  // Two seconds after the scan is still inside the window (difference at most 2), so the new COM5
  // entry is not seen yet.
  now += 2;
  EXPECT_EQ(GetComPortType("COM5"), "");  // answered from the cache
  EXPECT_EQ(GetComPortType("COM4"), "per Irda");
  // Three seconds after the scan the cache is stale, and the rescan finds COM5 under
  // \Device\00000002.
  now += 1;
  EXPECT_EQ(GetComPortType("COM5"), "per Irda");
}

TEST_F(PortsTest, InfraredPortFromEnumeratedIrdaDevices) {
  const std::string svc = "SYSTEM\\CurrentControlSet\\Services\\MSIRCOMM\\Enum";
  // MSIRCOMM has a non-zero Count, so the irda Enum key is never read and GetNumIrPorts hands back
  // this key.
  SetHklm(svc, "Count", "2");
  SetHklm(svc, "0", "IRENUM\\PNP0501\\5&aa&0&1");
  SetHklm(svc, "1", "IRENUM\\IRCOMM\\5&bb&0&2");
  const std::string enum_root = "SYSTEM\\CurrentControlSet\\Enum\\";
  SetHklm(enum_root + "IRENUM\\PNP0501\\5&aa&0&1\\Device Parameters", "PortName", "COM3");
  SetHklm(enum_root + "IRENUM\\IRCOMM\\5&bb&0&2\\Device Parameters", "PortName", "COM6");
  std::string key;
  EXPECT_EQ(GetNumIrPorts(key), 2);
  EXPECT_EQ(key, svc);
  std::string search = "ircomm";
  // Both "ircomm" (any case) and "5&BB" select entry 1. With returnInstance the first argument is
  // replaced by the text after the path's last '&', "2", and "COM6" gives 6 from its fourth
  // character on.
  EXPECT_EQ(GetIrComPort(search, "5&BB", true, 0), 6);
  EXPECT_EQ(search, "2");
  std::string any;
  EXPECT_EQ(GetIrComPort(any, "", false, 0), 3);
  EXPECT_EQ(GetIrComPort(any, "", false, 1), 6);  // skips the first one taken
  // Skipping two passes both taken entries, so the SERIALCOMM fallback runs, finds no entries and
  // returns -1.
  EXPECT_EQ(GetIrComPort(any, "", false, 2), -1);
}

TEST_F(PortsTest, InfraredFallbackPassesOverUsbModems) {
  SetSerialComm({{"\\Device\\00000001", "COM7"}, {"\\Device\\00000002", "COM4"}});
  const std::string modem =
      "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000";
  // AttachedTo is compared without case, so "com7" matches COM7. Its USB friendly name makes the
  // fallback pass over that entry to COM4 at SERIALCOMM index 1, which LastIrIndex records.
  SetHklm(modem, "AttachedTo", "com7");
  SetHklm(modem, "FriendlyName", "Phone USB Modem");
  std::string s1;
  EXPECT_EQ(GetIrComPort(s1, "", false, 0), 4);
  EXPECT_EQ(GlobalPorts().Cache.LastIrIndex, 1);
}

TEST_F(PortsTest, BluetoothComPortAnswers) {
  // The words "Bluetooth" and "bt" are answered true with no SERIALCOMM entries at all.
  EXPECT_TRUE(IsBluetoothComPort("Bluetooth"));
  EXPECT_TRUE(IsBluetoothComPort("bt"));
  EXPECT_FALSE(IsBluetoothComPort("COM6"));
  SetSerialComm({{"\\Device\\Serial0", "COM1"}, {"\\Device\\BthModem0", "COM30"}});
  EXPECT_TRUE(IsBluetoothComPort("COM30"));  // beyond the list: the list is read again
  EXPECT_FALSE(IsBluetoothComPort("COM1"));
}

TEST_F(PortsTest, PortKindRule) {
  SetSerialComm({{"\\Device\\Serial0", "COM1"},
                 {"\\Device\\00000001", "COM2"},
                 {"\\Device\\BthModem0", "COM3"},
                 {"\\Device\\AVMBTSERIAL0", "COM4"},
                 {"\\Device\\USBSER000", "COM5"},
                 {"\\Device\\Nmserial1", "COM6"},
                 {"\\Device\\SerialMgmt", "COM7"},
                 {"\\Device\\porte3", "COM8"}});
  struct Case {
    const char* port;
    ovcomm::PortKind kind;
  };
  using ovcomm::PortKind;
  // Nmserial1 and SerialMgmt are serial and porte3 is Bluetooth; COM99, which has no SERIALCOMM
  // entry, comes out as USB.
  const Case cases[] = {{"COM1", PortKind::kSerial},    {"COM2", PortKind::kInfrared},
                        {"COM3", PortKind::kBluetooth}, {"COM4", PortKind::kBluetooth},
                        {"COM5", PortKind::kUsb},       {"COM6", PortKind::kSerial},
                        {"COM7", PortKind::kSerial},    {"COM8", PortKind::kBluetooth},
                        {"COM99", PortKind::kUsb}};
  for (const Case& c : cases) EXPECT_EQ(GetComPortKind(c.port), c.kind) << c.port;
}

TEST_F(PortsTest, BlueSoleilMakesUnallowedSerialPortsBluetooth) {
  const std::string dir = home.path();
  { std::ofstream(dir + "/BlueSoleil.exe") << "x"; }
  // The App Paths Path names a directory; GetBlueSoleilInfo answers with the program path only
  // when BlueSoleil.exe exists there.
  SetHklm("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BlueSoleil.exe", "Path", dir);
  SetSerialComm({{"\\Device\\Serial0", "COM1"}, {"\\Device\\SerialMgmt", "COM7"}});
  EXPECT_EQ(GetBlueSoleilInfo(), dir + "/BlueSoleil.exe");
  EXPECT_EQ(GetComPortKind("COM1"), ovcomm::PortKind::kSerial);
  // With BlueSoleil found, the unallowed SerialMgmt port counts as Bluetooth, while the plain
  // serial COM1 keeps its kind.
  EXPECT_EQ(GetComPortKind("COM7"), ovcomm::PortKind::kBluetooth);
  // An installed version means the program answers for itself: nothing here.
  SetHklm("SOFTWARE\\Wow6432Node\\IVT Corporation\\BlueSoleil\\Install", "ProductVersion", "6.4");
  EXPECT_EQ(GetBlueSoleilInfo(), "");
  // The kind follows the registry on each call, so with the install version present COM7 is serial
  // again.
  EXPECT_EQ(GetComPortKind("COM7"), ovcomm::PortKind::kSerial);
}

TEST_F(PortsTest, BlueSoleilPathWithoutTheProgramIsNothing) {
  // The Wow6432Node App Paths key is read too; a directory without the program gives an empty
  // answer.
  SetHklm("SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BlueSoleil.exe",
          "Path", home.path() + "/nowhere");
  EXPECT_EQ(GetBlueSoleilInfo(), "");
}

}  // namespace
}  // namespace portdiscovery::testing

namespace portdiscovery::testing {
namespace {

// Reads the whole log as bytes; a log that was never written reads as empty text.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PortsTraceTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    // Resetting in both SetUp and TearDown keeps debug state from one test out of the next.
    common::ResetDebugState();
    log = home.path() + "/debug.log";
    // The DebugFile value points the log into the temporary home and is written before InitDebug
    // runs.
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Kelvane\\Fernlink",
                                      "DebugFile", log));
    common::InitDebug();
  }
  void TearDown() override {
    common::ResetDebugState();
    PortsTest::TearDown();
  }
  std::string log;
};

TEST_F(PortsTraceTest, InfraredSearchTracesWhatItAccepts) {
  SetSerialComm({{"\\Device\\00000001", "COM4"}});
  std::string s1;
  // There is no IrDA count, so the fallback accepts COM4 and traces " found:COM4".
  EXPECT_EQ(GetIrComPort(s1, "", false, 0), 4);
  // Skipping one leaves nothing for the fallback, so the call traces " not found!".
  EXPECT_EQ(GetIrComPort(s1, "", false, 1), -1);
  const std::string text = FileText(log);
  EXPECT_NE(text.find("<GetIrComPort>_"), std::string::npos) << text;
  EXPECT_NE(text.find(" found:COM4"), std::string::npos) << text;
  EXPECT_NE(text.find(" not found!"), std::string::npos) << text;
  EXPECT_NE(text.find("</GetIrComPort>"), std::string::npos) << text;
}

}  // namespace
}  // namespace portdiscovery::testing
