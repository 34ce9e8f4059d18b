// Bluetooth phones end to end: ovConMan finds BlueZ's adapter (served by
// python3-dbusmock on a private system bus), starts ovBT, lists the phones
// it reports, pairs one through ovBTPair when a client asks for it, and
// probes the simulated phone behind the bound port; unpairing through ovBT
// marks the phone not paired again. flcomm is the client throughout.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "conman/conman_main.h"
#include "conman/manager.h"
#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"
#include "platform/bluez/testing/mock_bluez.h"
#include "platform/event_loop.h"
#include "tests/support/program.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

constexpr const char* kPhone = "00:0A:D9:01:02:03";  // a Sony Ericsson prefix
constexpr const char* kPhoneHelper = "030201D90A00";
constexpr int64_t kListedMs = 60000;
constexpr uint32_t kNotPaired = 0x400;

fltest::ProgramResult Flcomm(const std::vector<std::string>& args) {
  std::vector<std::string> argv{fltest::BinDir() + "/flcomm"};
  argv.insert(argv.end(), args.begin(), args.end());
  return fltest::RunProgram(argv, 120000);
}

// The device string of the line of `lines` that names the phone's address.
std::optional<ovcomm::DeviceString> PhoneIn(const std::string& lines) {
  std::stringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    auto d = ovcomm::ParseDeviceString(line);
    if (d && line.find(kPhoneHelper) != std::string::npos) return d;
  }
  return std::nullopt;
}

class BluetoothE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!bluez::MockBluez::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mock_.Start(&why)) << why;
    ASSERT_FALSE(mock_.AddAdapter("hci0", &why).empty()) << why;
    const std::string device = mock_.AddDevice("hci0", kPhone, "K800i", &why);
    ASSERT_FALSE(device.empty()) << why;
    ASSERT_TRUE(mock_.SetUuids(device, {bluez::ServiceUuid(bluez::kSerialPortService)}, &why));
    ASSERT_TRUE(phone_.Start(fltest::BinDir() + "/flphonesim",
                             {"--profile", "k800i", "--kind", "bluetooth"}, &why))
        << why;
    table_ = home_.path() + "/rfcomm-sim";
    std::ofstream(table_) << kPhone << " " << phone_.path() << "\n";
    setenv(bluez::kRfcommSimEnv, table_.c_str(), 1);
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer",
                                      "SearchOn", "8"));
  }
  void TearDown() override {
    for (const char* program : {"flcomm", "ovConMan", "ovCommX", "ovBT", "ovBTPair"}) {
      for (const pid_t pid : fltest::SessionProcesses(home_.path(), program)) kill(pid, SIGKILL);
    }
    unsetenv(bluez::kRfcommSimEnv);
    mock_.Stop();
  }

  bool MockPaired() {
    bluez::Client client;
    std::string error;
    std::vector<bluez::Adapter> adapters;
    std::vector<bluez::Device> devices;
    if (!client.List(&adapters, &devices, &error)) return false;
    for (const bluez::Device& d : devices) {
      if (d.address == kPhone) return d.paired;
    }
    return false;
  }

  fltest::TempHome home_;
  bluez::MockBluez mock_;
  phonesim::SimProcess phone_;
  std::string table_;
};

TEST_F(BluetoothE2eTest, SearchPairAndProbeThroughTheManager) {
  // flcomm starts the manager; its search lists the phone, not paired.
  std::optional<ovcomm::DeviceString> listed;
  ASSERT_TRUE(fltest::WaitFor([&] { return (listed = PhoneIn(Flcomm({"list"}).out)).has_value(); },
                              kListedMs))
      << "the phone was never listed";
  EXPECT_EQ(listed->port, "COM0");
  EXPECT_EQ(listed->flags, 0x1408) << "Bluetooth, in range, not paired";
  EXPECT_EQ(listed->manufacturer, "Sony Ericsson") << "from the address prefix";
  EXPECT_EQ(listed->model, "K800i");
  EXPECT_EQ(fltest::SessionProcesses(home_.path(), "ovBT").size(), 1u) << "the search helper runs";

  // A client asking for the phone by address starts the pairing.
  const fltest::ProgramResult ask = Flcomm({"send", "--id", kPhoneHelper, "AT"});
  EXPECT_NE(ask.exit_code, 0) << "no port yet: " << ask.out;
  const std::string port = "COM" + std::to_string(phone_.com());
  ASSERT_TRUE(fltest::WaitFor(
      [&] {
        listed = PhoneIn(Flcomm({"list"}).out);
        return listed && listed->port == port && (listed->flags & kNotPaired) == 0;
      },
      kListedMs))
      << "the pairing never gave the phone its port";
  EXPECT_TRUE(MockPaired());
  EXPECT_EQ(listed->flags & 0xFF, 8);

  // The manager probes the simulated phone behind the bound port.
  const fltest::ProgramResult send = Flcomm({"send", "--id", kPhoneHelper, "AT+CGMI"});
  EXPECT_EQ(send.exit_code, 0) << send.err;
  EXPECT_NE(send.out.find("Sony Ericsson\nOK\n"), std::string::npos) << send.out;
  std::string table;
  ASSERT_TRUE(fltest::WaitFor(
      [&] {
        table = Flcomm({"list"}).out;
        return table.find(port + "|Sony Ericsson|K800i|") != std::string::npos;
      },
      kListedMs))
      << "the probed phone is listed on its port: " << table;

  // The search ends with the manager, and the adapter is left as found.
  EXPECT_EQ(Flcomm({"quit"}).exit_code, 0);
  EXPECT_TRUE(fltest::WaitFor(
      [&] { return fltest::SessionProcesses(home_.path(), "ovBT").empty(); }, kListedMs));
}

// The manager in this process, so that the test can unpair an entry (the
// phones window's command) while flcomm reads the table.
TEST_F(BluetoothE2eTest, UnpairingMarksThePhoneNotPairedAgain) {
  conman::Manager manager(conman::ProgramEnv());
  ASSERT_TRUE(manager.Load(false));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer",
                                    "hWndMain", std::to_string(manager.hwnd())));
  EXPECT_EQ(manager.bt_stack(), conman::BtStack::kMicrosoft);
  const auto index = [&] {
    return manager.table().FindFirst(
        [](const conman::PhoneEntry& e) { return e.BdAddress == kPhoneHelper; });
  };
  ASSERT_TRUE(platform::PumpUntil([&] { return index() >= 0; }, kListedMs)) << "never listed";

  manager.StartPairung(index());
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return manager.table().at(index()).ComPort == phone_.com(); }, kListedMs))
      << "never paired";
  EXPECT_EQ(manager.table().at(index()).LinkFlags & kNotPaired, 0u);

  EXPECT_EQ(manager.UnPair(index()), ovcomm::kOk);
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return (manager.table().at(index()).LinkFlags & kNotPaired) != 0; }, kListedMs))
      << "the unpairing was never confirmed";
  EXPECT_FALSE(MockPaired());
  EXPECT_EQ(bluez::MakeSimulatedRfcommBinding(table_)->BoundPath(kPhone), "")
      << "the port is released";
  EXPECT_EQ(manager.pairing_address(), "");

  // A client sees the phone not paired.
  fltest::Program list;
  std::string error;
  ASSERT_TRUE(list.Start({fltest::BinDir() + "/flcomm", "list"}, &error)) << error;
  ASSERT_TRUE(platform::PumpUntil([&] { return list.Wait(1); }, kListedMs));
  const auto listed = PhoneIn(list.out());
  ASSERT_TRUE(listed.has_value()) << list.out() << list.err();
  EXPECT_NE(listed->flags & kNotPaired, 0) << list.out();
  manager.Unload();
}

// BlueZ runs but has no adapter: the manager searches the Bluetooth ports
// as ports, says why in its log, and shows the user nothing.
TEST(BluetoothFallbackE2eTest, WithoutAdapterTheBluetoothPortsAreProbed) {
  fltest::TempHome home;
  std::string why;
  if (!bluez::MockBluez::Available(&why)) GTEST_SKIP() << why;
  bluez::MockBluez mock;
  ASSERT_TRUE(mock.Start(&why)) << why;
  const std::string log = home.path() + "/debug.log";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Kelvane\\Fernlink",
                                    "DebugFile", log));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer",
                                    "SearchOn", "8"));
  phonesim::SimProcess phone;
  ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim",
                          {"--profile", "k800i", "--kind", "bluetooth"}, &why))
      << why;
  const std::string port = "COM" + std::to_string(phone.com()) + "|Sony Ericsson|K800i|";
  std::string table;
  EXPECT_TRUE(fltest::WaitFor(
      [&] {
        table = Flcomm({"list"}).out;
        return table.find(port) != std::string::npos;
      },
      kListedMs))
      << "the Bluetooth port was never probed: " << table;
  EXPECT_TRUE(fltest::SessionProcesses(home.path(), "ovBT").empty()) << "no search helper";
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("no Bluetooth adapter found (BlueZ lists no Bluetooth adapter): Bluetooth "
                      "phones are searched through their serial ports"),
            std::string::npos)
      << text.substr(0, 2000);
  EXPECT_EQ(Flcomm({"quit"}).exit_code, 0);
  for (const char* program : {"ovConMan", "ovCommX"}) {
    for (const pid_t pid : fltest::SessionProcesses(home.path(), program)) kill(pid, SIGKILL);
  }
}

}  // namespace
