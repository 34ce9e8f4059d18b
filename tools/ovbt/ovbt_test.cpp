// ovBT: its items, and the program against BlueZ's interface from
// python3-dbusmock on a private bus, in a private FERNLINK_HOME.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/bluez/testing/mock_bluez.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/ovbt/bt_search.h"
#include "tools/ovbt/device_items.h"

namespace ovbt {
namespace {

// in_range becomes has_rssi; together with paired false, that is what gives an item the "-" mark.
bluez::Device MakeDevice(const std::string& name, const std::string& address, bool paired,
                         bool in_range) {
  bluez::Device d;
  d.name = name;
  d.address = address;
  d.paired = paired;
  d.has_rssi = in_range;
  return d;
}

TEST(DeviceItems, EveryShapeTheManagerReads) {
  struct Case {
    bluez::Device device;
    int com;
    std::string item;
  };
  // Addresses come back in helper spelling with the byte order reversed: 00:02:EE:12:34:56 becomes
  // 563412EE0200.
  const std::vector<Case> cases = {
      {MakeDevice("Nokia 6230i", "00:02:EE:12:34:56", false, true), 0,
       "-(Nokia 6230i [563412EE0200])"},
      {MakeDevice("Nokia 6230i", "00:02:EE:12:34:56", false, false), 0,
       "(Nokia 6230i [563412EE0200])"},
      {MakeDevice("K800i", "00:0A:D9:01:02:03", true, true), 12, "K800i [030201D90A00] <COM12"},
      {MakeDevice("K800i", "00:0A:D9:01:02:03", true, false), 0, "(K800i [030201D90A00])"},
      {MakeDevice("a|b[c]d<e", "00:0A:D9:01:02:03", true, false), 3,
       "a b c d e [030201D90A00] <COM3"},
      {MakeDevice("-(odd)", "00:0A:D9:01:02:03", true, false), 3, "odd [030201D90A00] <COM3"},
      {MakeDevice("", "00:0A:D9:01:02:03", true, false), 3,
       "00:0A:D9:01:02:03 [030201D90A00] <COM3"},
  };
  // The device name is printed with each failure so the failing case can be identified.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDeviceItem(c.device, c.com), c.item) << c.device.name;
  }
}

TEST(DeviceItems, NamesLoseTheDelimitersOnly) {
  EXPECT_EQ(ItemName("Nokia 6230i"), "Nokia 6230i");
  EXPECT_EQ(ItemName("  -(x)  "), "x");
  // A tab, like any byte below 0x20, becomes a blank.
  EXPECT_EQ(ItemName("x\ty"), "x y");
  EXPECT_EQ(ItemName("---"), "");
  EXPECT_EQ(ItemName(" )  "), "") << "nothing but a closing parenthesis";
  EXPECT_EQ(ItemName("(-)"), "");
  // Only a trailing ")" is removed; the "(" inside the name stays.
  EXPECT_EQ(ItemName("Sony Ericsson (K800i)"), "Sony Ericsson (K800i");
}

class OvBtTest : public ::testing::Test {
 protected:
  // Where the mock BlueZ cannot run, the test is skipped rather than failed, with the reason from
  // Available.
  void SetUp() override {
    std::string why;
    if (!bluez::MockBluez::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mock_.Start(&why)) << why;
  }

  std::string Bt(const std::string& name) {
    return common::ReadRegValue(common::kHkeyCurrentUser, kBtKey, name);
  }
  std::string Ovbt() { return fltest::BinDir() + "/ovBT"; }

  // Members are built in declaration order, so the private home exists before the mock starts and
  // is destroyed after it on teardown.
  fltest::TempHome home_;
  bluez::MockBluez mock_;
};

TEST_F(OvBtTest, ScanListsTheDevicesAndStopsOnEnd) {
  std::string error;
  const std::string adapter = mock_.AddAdapter("hci0", &error);
  ASSERT_FALSE(adapter.empty()) << error;
  const std::string nokia = mock_.AddDevice("hci0", "00:02:EE:12:34:56", "Nokia 6230i", &error);
  ASSERT_FALSE(nokia.empty()) << error;
  ASSERT_FALSE(mock_.AddDevice("hci0", "00:0A:D9:01:02:03", "K800i", &error).empty());

  fltest::Program ovbt;
  // The mock devices are unpaired and have no bound port; the expected "-(" items show they also
  // report a signal strength.
  ASSERT_TRUE(ovbt.Start({Ovbt(), "scan1"}, &error)) << error;
  ASSERT_TRUE(fltest::WaitFor([&] { return Bt("scan") == "1"; })) << ovbt.err();
  ASSERT_TRUE(fltest::WaitFor([&] { return !Bt("dev1").empty(); })) << ovbt.err();
  std::vector<std::string> items = {Bt("dev0"), Bt("dev1")};
  // Sorted so the check does not depend on the order in which BlueZ lists the devices.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items[0], "-(K800i [030201D90A00])");
  EXPECT_EQ(items[1], "-(Nokia 6230i [563412EE0200])");
  // Nothing is written past the last device.
  EXPECT_EQ(Bt("dev2"), "");
  bool on = false;
  ASSERT_TRUE(mock_.Discovering(adapter, &on, &error)) << error;
  EXPECT_TRUE(on) << "the search runs while ovBT runs";

  // A device that comes is added; one that goes leaves the list, and the
  // value after the last goes too.
  ASSERT_FALSE(mock_.AddDevice("hci0", "00:21:9E:00:00:01", "W880i", &error).empty());
  // The new device appears at the helper's next listing round, one second later with the default
  // interval.
  ASSERT_TRUE(fltest::WaitFor([&] { return !Bt("dev2").empty(); })) << ovbt.err();
  bluez::Client client;
  ASSERT_TRUE(client.RemoveDevice(adapter, nokia, &error)) << error;
  // Removing the Nokia shrinks the list to two items, so dev2 must be blanked.
  ASSERT_TRUE(fltest::WaitFor([&] { return Bt("dev2").empty(); })) << ovbt.err();
  items = {Bt("dev0"), Bt("dev1")};
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items[0], "-(K800i [030201D90A00])");
  EXPECT_EQ(items[1], "-(W880i [0100009E2100])");

  // Writing end=1 is what the helper polls for between rounds.
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kBtKey, "end", "1"));
  ASSERT_TRUE(ovbt.Wait()) << "ovBT ends on end=1";
  EXPECT_EQ(ovbt.exit_code(), 0) << ovbt.err();
  ASSERT_TRUE(mock_.Discovering(adapter, &on, &error)) << error;
  // Discovery was off before ovBT started, so ovBT started it and must have stopped it again.
  EXPECT_FALSE(on) << "the adapter is left as ovBT found it";
}

TEST_F(OvBtTest, TerminationStopsTheSearchItStarted) {
  std::string error;
  const std::string adapter = mock_.AddAdapter("hci0", &error);
  ASSERT_FALSE(adapter.empty()) << error;
  fltest::Program ovbt;
  ASSERT_TRUE(ovbt.Start({Ovbt(), "scan1"}, &error)) << error;
  ASSERT_TRUE(fltest::WaitFor([&] { return Bt("scan") == "1"; })) << ovbt.err();
  // SIGTERM only sets the stop flag, so the helper leaves its loop, stops the discovery and exits
  // 0.
  ovbt.Kill(SIGTERM);
  bool on = true;
  ASSERT_TRUE(mock_.Discovering(adapter, &on, &error)) << error;
  EXPECT_FALSE(on);
  EXPECT_EQ(ovbt.exit_code(), 0) << ovbt.err();
}

TEST_F(OvBtTest, NoAdapterWritesAFailureAndEnds) {
  // No adapter was added, so the helper finds none: scan reads -3 and the exit code is 1.
  const fltest::ProgramResult r = fltest::RunProgram({Ovbt(), "scan1"});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Bt("scan"), "-3");
  EXPECT_NE(r.err.find("no Bluetooth adapter"), std::string::npos) << r.err;
}

TEST_F(OvBtTest, PairedDeviceWithBoundPortIsAPortItemAndUnpairAnswers1481) {
  std::string error;
  ASSERT_FALSE(mock_.AddAdapter("hci0", &error).empty()) << error;
  const std::string dev = mock_.AddDevice("hci0", "00:0A:D9:01:02:03", "K800i", &error);
  ASSERT_FALSE(dev.empty()) << error;
  bluez::Client client;
  // After pairing, the device's item can carry a port, and the "-" mark no longer applies.
  ASSERT_TRUE(client.Pair(dev, 10000, &error)) << error;

  // The simulated phone's port, registered as the kernel's rfcomm tty would be.
  const std::string table = home_.path() + "/rfcomm-sim";
  // The table line pairs the BlueZ address with the pty path, and the COM Name Arbiter entry names
  // that path COM12; the expected <COM12 item relies on both.
  const std::string pty = home_.path() + "/pty-k800i";
  std::ofstream(pty) << "";
  std::ofstream(table) << "00:0A:D9:01:02:03 " << pty << "\n";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices",
                                    "COM12", pty));
  auto binding = bluez::MakeSimulatedRfcommBinding(table);
  // Binding channel 1 must return a non-empty path for the item to carry a port.
  ASSERT_FALSE(binding->Bind("00:0A:D9:01:02:03", 1, &error).empty()) << error;
  std::vector<std::string> items = DeviceItems(client, *binding, "/org/bluez/hci0", &error);
  ASSERT_EQ(items.size(), 1u) << error;
  EXPECT_EQ(items[0], "K800i [030201D90A00] <COM12");

  fltest::MessageRecorder recorder;
  const platform::HWND manager = recorder.NewWindow("manager");
  ASSERT_NE(manager, 0);
  // Set just for the child's start, so ovBT releases the port in the same table that the test's
  // binding reads.
  setenv(bluez::kRfcommSimEnv, table.c_str(), 1);
  fltest::Program ovbt;
  ASSERT_TRUE(ovbt.Start({Ovbt(), "unpair", "030201D90A00", std::to_string(manager)}, &error));
  unsetenv(bluez::kRfcommSimEnv);
  // Waits up to 30 seconds for the answer posted to the recorder's window; an lParam of 0 means
  // success.
  const auto answer = recorder.WaitFor(manager, ovcomm::WM_ovCommUnpairCfm, 30000);
  ASSERT_TRUE(answer.has_value()) << ovbt.err();
  EXPECT_EQ(answer->lparam, 0);
  EXPECT_EQ(binding->BoundPath("00:0A:D9:01:02:03"), "") << "the port is released";
  // The mock no longer lists the device once unpair has removed it.
  items = DeviceItems(client, *binding, "/org/bluez/hci0", &error);
  EXPECT_TRUE(items.empty()) << "BlueZ forgot the device";
}

TEST_F(OvBtTest, BadCommandLines) {
  // Each case breaks a different check: a non-digit scan mode, unpair with too few arguments, an
  // HWND that is not a number, and an unknown command. All of them exit 2.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"scanX"},
                                             {"unpair", "030201D90A00"},
                                             {"unpair", "030201D90A00", "x"},
                                             {"frobnicate"}}) {
    std::vector<std::string> argv = {Ovbt()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fltest::ProgramResult r = fltest::RunProgram(argv);
    EXPECT_EQ(r.exit_code, 2) << args[0];
  }
}

}  // namespace
}  // namespace ovbt
