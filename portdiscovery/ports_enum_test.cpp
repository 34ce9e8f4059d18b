/*
 * Drives GetSerialCommPorts from a table of SERIALCOMM contents and switch settings. Each case
 * checks the leading filled entries, their kinds, the final length of both arrays, and that every
 * later entry is zero. Further tests cover refilling an array that is already long and the exact
 * device-name lookup. GetAllSerialPorts is run on one fixture machine with serial, USB, infrared
 * and two Bluetooth ports plus one port the allow check rejects, covering the ignore list and the
 * ten-second kind refresh driven by the fixture clock `now`.
 */
#include <gtest/gtest.h>

#include "portdiscovery/ports.h"
#include "portdiscovery/ports_test_fixture.h"

namespace portdiscovery::testing {
namespace {

PortArray Head(const PortArray& a, size_t n) {
  // Takes the leading n entries, clamped so that a short array is compared whole and fails on its
  // contents instead of reading past the end.
  return PortArray(a.begin(), a.begin() + std::min(n, a.size()));
}

struct SerialCommCase {
  const char* what;
  NamedValues values;
  bool include_bluetooth;
  bool include_all;
  PortArray numbers;  // the filled entries
  // An empty kinds list leaves kinds unchecked, because Head then takes nothing.
  PortArray kinds;
  size_t size;  // length of both arrays
};

class GetSerialCommPortsTest : public PortsTest,
                               public ::testing::WithParamInterface<SerialCommCase> {};

TEST_P(GetSerialCommPortsTest, FillsTheArrays) {
  const SerialCommCase& c = GetParam();
  SetSerialComm(c.values);
  PortArray numbers, kinds;
  GetSerialCommPorts(numbers, kinds, c.include_bluetooth, c.include_all);
  ASSERT_EQ(numbers.size(), c.size);
  ASSERT_EQ(kinds.size(), c.size);
  EXPECT_EQ(Head(numbers, c.numbers.size()), c.numbers);
  EXPECT_EQ(Head(kinds, c.kinds.size()), c.kinds);
  // Entries past the filled ones must be zero, so a short count cannot hide stale numbers.
  for (size_t i = c.numbers.size(); i < c.size; ++i) EXPECT_EQ(numbers[i], 0) << i;
}

NamedValues ManyPorts(int n) {
  NamedValues v;
  for (int i = 0; i < n; ++i)
    v.emplace_back("\\Device\\Serial" + std::to_string(i), "COM" + std::to_string(i + 1));
  return v;
}

PortArray OneToN(int n) {
  PortArray a;
  for (int i = 1; i <= n; ++i) a.push_back(i);
  return a;
}

// The 21, 22 and 40 port cases pin the sizing rule: 26 kept up to 21 ports, trimmed to the count
// from 22, and grown then trimmed at 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetSerialCommPortsTest,
    ::testing::Values(
        SerialCommCase{"NoSerialCommKey", {}, true, true, {}, {}, 26},
        SerialCommCase{"BluetoothModemHasKind8",
                       {{"\\Device\\Serial0", "COM1"}, {"\\Device\\BthModem0", "COM6"}},
                       true,
                       true,
                       {1, 6},
                       {0, 8},
                       26},
        SerialCommCase{"BluetoothKeptWithEitherSwitch",
                       {{"\\Device\\BthModem0", "COM6"}},
                       false,
                       true,
                       {6},
                       {8},
                       26},
        SerialCommCase{
            "BluetoothSkippedWithoutBothSwitches",
            {{"\\Device\\BthModem0", "COM6"}, {"BtPort1", "COM7"}, {"\\Device\\Serial0", "COM1"}},
            false,
            false,
            {1},
            {0},
            26},
        SerialCommCase{"Obex0NeverStored",
                       {{"\\Device\\BtObex0", "COM9"},
                        {"\\Device\\PHONEOBEX0", "COM8"},
                        {"\\Device\\VCP0", "COM5"}},
                       true,
                       true,
                       {5},
                       {0},
                       26},
        SerialCommCase{"UnallowedSkippedUnlessAll",
                       {{"\\Device\\PhoneMgmt", "COM9"}, {"\\Device\\VCP0", "COM5"}},
                       true,
                       false,
                       {5},
                       {0},
                       26},
        SerialCommCase{"ThreePortsKeep26", ManyPorts(3), true, true, OneToN(3), {0, 0, 0}, 26},
        SerialCommCase{"TwentyOnePortsKeep26", ManyPorts(21), true, true, OneToN(21), {}, 26},
        SerialCommCase{"TwentyTwoPortsShrinkTo22", ManyPorts(22), true, true, OneToN(22), {}, 22},
        SerialCommCase{"FortyPortsGrowAndShrink", ManyPorts(40), true, true, OneToN(40), {}, 40},
        SerialCommCase{"PortNameWithoutNumber",
                       {{"\\Device\\Serial0", "LPT1"}, {"\\Device\\Serial1", "COM2"}},
                       true,
                       true,
                       {0, 2},
                       {0, 0},
                       26}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(PortsTest, RefillKeepsALongerArrayAndZeroesIt) {
  SetSerialComm({{"\\Device\\Serial0", "COM1"}});
  // Numbers longer than ten keep both arrays' lengths, so kinds stays 12 only because numbers
  // decides.
  PortArray numbers(30, 7), kinds(12, 4);
  GetSerialCommPorts(numbers, kinds, true, true);
  EXPECT_EQ(numbers.size(), 30u);
  EXPECT_EQ(kinds.size(), 12u);
  EXPECT_EQ(numbers[0], 1);
  EXPECT_EQ(numbers[29], 0);
  EXPECT_EQ(kinds[11], 0);
}

TEST_F(PortsTest, GetComPortDeviceMatchesTheExactPortName) {
  SetSerialComm({{"\\Device\\Serial0", "COM1"}, {"\\Device\\VCP0", "COM13"}});
  EXPECT_EQ(GetComPortDevice("COM13"), "\\Device\\VCP0");
  EXPECT_EQ(GetComPortDevice("COM1"), "\\Device\\Serial0");
  EXPECT_EQ(GetComPortDevice("com1"), "");
  EXPECT_EQ(GetComPortDevice("COM2"), "");
}

// One machine with a port of each kind and a port never to probe.
class AllSerialPortsTest : public PortsTest {
 protected:
  void SetUp() override {
    PortsTest::SetUp();
    SetSerialComm({{"\\Device\\Serial0", "COM1"},
                   {"\\Device\\VCP0", "COM5"},
                   {"\\Device\\BthModem0", "COM6"},
                   {"\\Device\\00000001", "COM4"},
                   {"\\Device\\PhoneMgmt", "COM9"},
                   {"\\Device\\BthModem1", "COM7"}});
    // The friendly name ending "(COM5)" makes COM5 USB; COM4 under \Device\00000001 is the
    // infrared port, and PhoneMgmt's COM9 is never listed.
    SetHklm("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0403&PID_6001\\A1", "FriendlyName",
            "USB Serial Port (COM5)");
  }
};

TEST_F(AllSerialPortsTest, EachKindUnderItsOwnSwitch) {
  // Mask 1 lists serial, 4 USB, 2 infrared and 8 Bluetooth; only the Bluetooth list has no
  // trailing ';'.
  EXPECT_EQ(GetAllSerialPorts(1), "COM1;");
  EXPECT_EQ(GetAllSerialPorts(4), "COM5;");
  EXPECT_EQ(GetAllSerialPorts(2), "COM4;");
  EXPECT_EQ(GetAllSerialPorts(8), "COM6;COM7");
}

TEST_F(AllSerialPortsTest, IgnoreListAppliesToTheBluetoothPassOnly) {
  // Case does not matter in the ignore list, yet COM1 on it still shows under the serial switch.
  GlobalPorts().IgnoredPorts = "com6;COM1";
  EXPECT_EQ(GetAllSerialPorts(8), "COM7");
  EXPECT_EQ(GetAllSerialPorts(1), "COM1;");
}

TEST_F(AllSerialPortsTest, KindsAreReReadAtMostEveryTenSeconds) {
  EXPECT_EQ(GetAllSerialPorts(4), "COM5;");
  SetSerialComm({{"\\Device\\USBSER000", "COM11"}});
  // Nine seconds is inside the ten-second window, so the kinds are not rebuilt until the clock has
  // moved 11 seconds.
  now += 9;
  EXPECT_EQ(GetAllSerialPorts(4), "COM5;");
  now += 2;
  EXPECT_EQ(GetAllSerialPorts(4), "COM5;COM11;");
}

TEST_F(PortsTest, EmptyMachineListsNothing) {
  for (int mask : {1, 2, 4, 8}) EXPECT_EQ(GetAllSerialPorts(mask), "") << mask;
  // Even with no SERIALCOMM key, the cached numbers array is refilled to 26 zeros.
  EXPECT_EQ(GlobalPorts().PortNumbers, PortArray(26, 0));
}

}  // namespace
}  // namespace portdiscovery::testing
