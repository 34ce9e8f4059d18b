// ovBTPair against BlueZ's interface from python3-dbusmock on a private bus;
// the port bound is a simulated phone's pseudo-terminal, registered as a
// Bluetooth COM port by the phone simulator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"
#include "platform/bluez/testing/mock_bluez.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"
#include "tools/ovbtpair/pairing.h"

namespace ovbtpair {
namespace {

// kNokia is the address in BlueZ spelling and kNokiaHelper is the same six bytes in the helper
// spelling ovBTPair takes, least significant byte first: 56 34 12 EE 02 00 read backwards gives
// 00:02:EE:12:34:56.
constexpr const char* kNokia = "00:02:EE:12:34:56";
constexpr const char* kNokiaHelper = "563412EE0200";

class OvBtPairTest : public ::testing::Test {
 protected:
  // Order matters here: the mock bus, its adapter and the device must exist before pairing can be
  // asked for, and the simulator must run before the table is written, because the table needs the
  // simulator's pseudo-terminal path; without python3-dbusmock every test is skipped.
  void SetUp() override {
    std::string why;
    if (!bluez::MockBluez::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mock_.Start(&why)) << why;
    ASSERT_FALSE(mock_.AddAdapter("hci0", &why).empty()) << why;
    device_ = mock_.AddDevice("hci0", kNokia, "Nokia 6230i", &why);
    ASSERT_FALSE(device_.empty()) << why;
    ASSERT_TRUE(sim_.Start(fltest::BinDir() + "/flphonesim",
                           {"--profile", "k800i", "--kind", "bluetooth"}, &why))
        << why;
    table_ = home_.path() + "/rfcomm-sim";
    // One line in the simulated rfcomm table maps the phone's address to the simulator's
    // pseudo-terminal, so binding kNokia yields sim_.path().
    std::ofstream(table_) << kNokia << " " << sim_.path() << "\n";
    // The recorder's window receives the answer message; its handle is passed to ovBTPair as the
    // fourth argument.
    manager_ = recorder_.NewWindow("manager");
    ASSERT_NE(manager_, 0);
  }

  // Runs ovBTPair and returns its answer's lParam (nothing: -1000).
  int64_t Pair(const std::string& address, std::vector<std::string> more = {}) {
    // The table path is in the environment only around Start, so the child inherits it and the
    // test process is left as it was.
    setenv(bluez::kRfcommSimEnv, table_.c_str(), 1);
    // The arguments are address, mode 0 and the manager window, followed by any extra options.
    std::vector<std::string> argv = {fltest::BinDir() + "/ovBTPair", address, "0",
                                     std::to_string(manager_)};
    argv.insert(argv.end(), more.begin(), more.end());
    std::string error;
    fltest::Program program;
    const bool started = program.Start(argv, &error);
    unsetenv(bluez::kRfcommSimEnv);
    // -1000 lies outside both the PairError range (-1 to -7) and the COM numbers (1 or more), so a
    // program that never started or never answered cannot pass for a real answer.
    if (!started) return -1000;
    // The wait allows up to 30 s, which is longer than the default 10 s search. The program is
    // reaped after the answer, and its stderr is kept in err_ so the log lines can be checked.
    const auto answer = recorder_.WaitFor(manager_, ovcomm::WM_ovCommPairCfm, 30000);
    program.Wait();
    err_ = program.err();
    return answer ? answer->lparam : -1000;
  }

  // This uses a fresh client on the mock bus. It returns false both when listing fails and when
  // kNokia is not listed.
  bool Paired() {
    bluez::Client client;
    std::string error;
    std::vector<bluez::Adapter> adapters;
    std::vector<bluez::Device> devices;
    if (!client.List(&adapters, &devices, &error)) return false;
    for (const bluez::Device& d : devices) {
      if (d.address == kNokia) return d.paired;
    }
    return false;
  }

  fltest::TempHome home_;
  bluez::MockBluez mock_;
  phonesim::SimProcess sim_;
  std::string device_;
  std::string table_;
  fltest::MessageRecorder recorder_;
  platform::HWND manager_ = 0;
  std::string err_;
};

// Because the device offers the serial-port service, the answer is the simulator's COM number,
// BlueZ reports the device paired, and the table binds kNokia to the pseudo-terminal.
TEST_F(OvBtPairTest, PairsBindsAndAnswersTheComNumber) {
  std::string error;
  ASSERT_TRUE(mock_.SetUuids(device_, {bluez::ServiceUuid(bluez::kSerialPortService)}, &error));
  EXPECT_EQ(Pair(kNokiaHelper), sim_.com()) << err_;
  EXPECT_TRUE(Paired());
  EXPECT_EQ(bluez::MakeSimulatedRfcommBinding(table_)->BoundPath(kNokia), sim_.path());
  // Asked again: already paired, the same port.
  EXPECT_EQ(Pair(kNokiaHelper), sim_.com()) << err_;
}

// Only dial-up networking is offered, so SerialService falls back to 0x1103. The helper bytes are
// written here with colons and are still expected to reach the same phone.
TEST_F(OvBtPairTest, DialUpNetworkingServes) {
  std::string error;
  ASSERT_TRUE(
      mock_.SetUuids(device_, {bluez::ServiceUuid(bluez::kDialupNetworkingService)}, &error));
  EXPECT_EQ(Pair("56:34:12:EE:02:00"), sim_.com()) << err_;
}

// Each failure is checked by its negative lParam and by a fragment of its log line. Without UUIDs
// the phone pairs but offers no service. A malformed address fails before BlueZ is asked. With
// --search 0 an unknown address is given up at once.
TEST_F(OvBtPairTest, FailuresAnswerNegativeValuesWithALogLine) {
  // No serial service: paired, but no port.
  EXPECT_EQ(Pair(kNokiaHelper), static_cast<int32_t>(PairError::kNoSerialService));
  EXPECT_NE(err_.find("no serial port"), std::string::npos) << err_;
  EXPECT_EQ(Pair("not-an-address"), static_cast<int32_t>(PairError::kBadAddress));
  EXPECT_NE(err_.find("not a Bluetooth address"), std::string::npos) << err_;
  EXPECT_EQ(Pair("665544332211", {"--search", "0"}), static_cast<int32_t>(PairError::kNotFound));
  EXPECT_NE(err_.find("not found"), std::string::npos) << err_;
}

// This second device offers the serial service but has no line in the table, so binding fails and
// no simulated port exists for it.
TEST_F(OvBtPairTest, APhoneWithoutSimulatedPortIsNotBound) {
  std::string error;
  const std::string other = mock_.AddDevice("hci0", "00:0A:D9:01:02:03", "K800i", &error);
  ASSERT_TRUE(mock_.SetUuids(other, {bluez::ServiceUuid(bluez::kSerialPortService)}, &error));
  // "030201D90A00" read backwards is 00:0A:D9:01:02:03, the device added above.
  EXPECT_EQ(Pair("030201D90A00"), static_cast<int32_t>(PairError::kBindFailed));
  EXPECT_NE(err_.find("no simulated phone"), std::string::npos) << err_;
}

// Each argument set is malformed: no arguments, too few, a non-numeric mode, a window handle of 0,
// channel 99, or an unknown option. Each must end with exit code 2, and no mock or recorder is
// needed. The argument count identifies the failing case.
TEST(OvBtPairCommandLine, BadArgumentsEndWithoutAnswer) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"563412EE0200", "0"},
                                             {"563412EE0200", "x", "5"},
                                             {"563412EE0200", "0", "0"},
                                             {"563412EE0200", "0", "5", "--channel", "99"},
                                             {"563412EE0200", "0", "5", "--what"}}) {
    std::vector<std::string> argv = {fltest::BinDir() + "/ovBTPair"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(fltest::RunProgram(argv).exit_code, 2) << args.size();
  }
}

}  // namespace
}  // namespace ovbtpair
