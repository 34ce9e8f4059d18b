// The flphonesim program end to end: started as a child process, talked to
// through modCOMM on its pseudo-terminal, registered while it runs.
#include "tools/flphonesim/sim_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "common/regedit.h"
#include "commserver/modcomm.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/registration.h"

namespace phonesim {
namespace {

// The simulator binary is expected in the test binary directory under the name flphonesim.
std::string Program() { return fltest::BinDir() + "/flphonesim"; }

std::string Settings(uint32_t baud) {
  return "baud=" + std::to_string(baud) + " parity=N data=8 stop=1";
}

// Sends a command and collects the answer up to a final result or `ms` of time.
std::string Ask(int16_t port, const std::string& command, int ms = 3000) {
  EXPECT_EQ(commserver::CommWrite(port, command), 0);
  std::string answer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string part;
    if (commserver::CommRead(port, &part) < 0) break;
    answer += part;
    // Reading stops once OK or any ERROR (including +CME ERROR) has arrived and the data ends at a
    // line end, so a final line that has only partly arrived is waited for.
    if (answer.find("OK\r\n") != std::string::npos || answer.find("ERROR") != std::string::npos) {
      if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0) break;
    }
    // An empty read waits up to 10 ms for data instead of spinning.
    if (part.empty()) commserver::CommWaitForData(port, 10);
  }
  return answer;
}

class FlphonesimTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Every port number the tests use is closed, whichever of them a test actually opened.
    for (int16_t p : {5, 6, 7}) commserver::CommClose(p, true);
  }
  fltest::TempHome home_;
};

TEST_F(FlphonesimTest, RegistersItsPortWhileRunningAndRemovesItOnExit) {
  SimProcess sim;
  std::string error;
  // --com 6 asks for that exact number. The device name follows from the profile's kind, and both
  // registry maps hold entries only until Stop returns 0.
  ASSERT_TRUE(sim.Start(Program(), {"--profile", "n79", "--com", "6"}, &error)) << error;
  EXPECT_EQ(sim.com(), 6);
  EXPECT_EQ(sim.device_name(), "\\Device\\BthModem0");
  EXPECT_EQ(common::ReadRegValue(common::kHkeyLocalMachine, kComMapKey, "COM6"), sim.path());
  EXPECT_EQ(common::ReadRegValue(common::kHkeyLocalMachine, kSerialCommKey, "\\Device\\BthModem0"),
            "COM6");
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(common::ReadRegValue(common::kHkeyLocalMachine, kComMapKey, "COM6"), "");
  EXPECT_EQ(common::ReadRegValue(common::kHkeyLocalMachine, kSerialCommKey, "\\Device\\BthModem0"),
            "");
}

TEST_F(FlphonesimTest, SimulatorsStartedTogetherGetTheirOwnNumbers) {
  SimProcess sims[4];
  std::string error;
  // Start all four before waiting for any: their registrations race.
  std::vector<std::string> args = {"--profile", "k800i"};
  for (SimProcess& s : sims) ASSERT_TRUE(s.Start(Program(), args, &error)) << error;
  std::set<int> coms;
  std::set<std::string> names;
  for (SimProcess& s : sims) {
    coms.insert(s.com());
    names.insert(s.device_name());
  }
  // With no --com each simulator gets the lowest free number, so four simulators in a fresh home
  // take 1 to 4 and devices 000 to 003, in whatever order.
  EXPECT_EQ(coms, (std::set<int>{1, 2, 3, 4}));
  EXPECT_EQ(names, (std::set<std::string>{"\\Device\\USBSER000", "\\Device\\USBSER001",
                                          "\\Device\\USBSER002", "\\Device\\USBSER003"}));
}

TEST_F(FlphonesimTest, K800iAnswersThroughModcommAtItsRatesOnly) {
  const std::string transcript = home_.path() + "/transcript.txt";
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(Program(), {"--profile", "k800i", "--com", "5", "--transcript", transcript},
                        &error))
      << error;
  ASSERT_EQ(commserver::CommOpen(5, "COM5", Settings(9600), false, true), 0);
  // 9600 is not one of this profile's rates, so no reply comes within 300 ms, yet the line still
  // reaches the transcript as ignored.
  EXPECT_EQ(Ask(5, "AT\r", 300), "");
  for (uint32_t baud : {19200u, 921600u, 115200u}) {
    ASSERT_EQ(commserver::CommOpen(5, "COM5", Settings(baud), true, true), 0);
    EXPECT_EQ(Ask(5, "AT+CGMI\r"), "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n") << baud;
  }
  // The ATE0 line itself is still echoed; the lines after it get answers only.
  EXPECT_EQ(Ask(5, "ATE0\r"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(Ask(5, "AT+CMEE=2\r"), "\r\nOK\r\n");
  EXPECT_EQ(Ask(5, "AT*SEAPP=\"x\",1\r"), "\r\n+CME ERROR: operation not allowed\r\n");
  sim.Stop();
  std::ifstream in(transcript);
  std::stringstream text;
  text << in.rdbuf();
  // The transcript holds one line per completed command, in order, each with its rate and whether
  // it was answered.
  EXPECT_EQ(text.str(),
            "9600\tignored\tAT\n"
            "19200\tanswered\tAT+CGMI\n"
            "921600\tanswered\tAT+CGMI\n"
            "115200\tanswered\tAT+CGMI\n"
            "115200\tanswered\tATE0\n"
            "115200\tanswered\tAT+CMEE=2\n"
            "115200\tanswered\tAT*SEAPP=\"x\",1\n");
}

TEST_F(FlphonesimTest, ReplyDelayHoldsTheAnswerBackButNotTheEcho) {
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(Program(), {"--profile", "galaxy", "--com", "7", "--delay", "300"}, &error))
      << error;
  ASSERT_EQ(commserver::CommOpen(7, "COM7", Settings(115200), false, true), 0);
  // The answer cannot come sooner than the delay after the command began to go out.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(commserver::CommWrite(7, "AT\r"), 0);
  std::string got;
  while (got.find("OK") == std::string::npos &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    std::string part;
    ASSERT_GE(commserver::CommRead(7, &part), 0);
    got += part;
    if (part.empty()) commserver::CommWaitForData(7, 10);
  }
  // This profile's framing gives exactly "AT\r\nOK\r\n": the echo, then the answer.
  EXPECT_EQ(got, "AT\r\nOK\r\n");
  // 295 rather than 300 leaves a few milliseconds of slack for timing measured in two different
  // processes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(295));
}

TEST_F(FlphonesimTest, APhoneThatVanishesMakesTheReadFail) {
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(Program(), {"--profile", "s65", "--com", "5"}, &error)) << error;
  ASSERT_EQ(commserver::CommOpen(5, "COM5", Settings(19200), false, true), 0);
  EXPECT_EQ(Ask(5, "AT\r"), "AT\r\r\nOK\r\n");
  sim.Kill();
  std::string text;
  // Kill closes the pty master at once, so the next read on the open port reports -1.
  EXPECT_EQ(commserver::CommRead(5, &text), -1);
}

TEST_F(FlphonesimTest, GarbageStreamsAndSilentStaysQuiet) {
  SimProcess garbage, silent;
  std::string error;
  ASSERT_TRUE(garbage.Start(Program(), {"--profile", "garbage", "--com", "5"}, &error)) << error;
  ASSERT_TRUE(silent.Start(Program(), {"--profile", "silent", "--com", "6"}, &error)) << error;
  ASSERT_EQ(commserver::CommOpen(5, "COM5", Settings(19200), false, true), 0);
  ASSERT_EQ(commserver::CommOpen(6, "COM6", Settings(19200), false, true), 0);
  // The silent profile must stay quiet for the whole 300 ms.
  EXPECT_EQ(Ask(6, "AT\r", 300), "");
  std::string noise = Ask(5, "AT\r", 1000);
  // No final result arrives from the noisy profile, so Ask collects for the full second; more than
  // 8 bytes needs either one burst longer than 8 bytes or two bursts.
  EXPECT_GT(noise.size(), 8u);
}

TEST_F(FlphonesimTest, TheTranscriptIsPrivate) {
  const std::string transcript = home_.path() + "/private-transcript.txt";
  // Under umask 022 a created file would be 0644 unless the open mode is narrower; the umask is
  // restored before the assertion, so a failure cannot leave it changed.
  const mode_t old_mask = umask(022);
  SimProcess sim;
  std::string error;
  const bool started =
      sim.Start(Program(), {"--profile", "k800i", "--transcript", transcript}, &error);
  umask(old_mask);
  ASSERT_TRUE(started) << error;
  struct stat st {};
  ASSERT_EQ(stat(transcript.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FlphonesimTest, AKilledSimulatorsPortIsGoneWhenTheNextOneRegisters) {
  SimProcess first, second;
  std::string error;
  ASSERT_TRUE(first.Start(Program(), {"--profile", "k800i"}, &error)) << error;
  const std::string old_com = "COM" + std::to_string(first.com());
  // Kill skips the child's SIGTERM cleanup, so the first simulator's registry entries may still be
  // there when the second one registers.
  first.Kill();
  ASSERT_TRUE(second.Start(Program(), {"--profile", "k800i"}, &error)) << error;
  const std::string old_path = common::ReadRegValue(common::kHkeyLocalMachine, kComMapKey, old_com);
  // Gone, or the new simulator's own registration of the same number.
  EXPECT_TRUE(old_path.empty() || second.com() == first.com()) << old_com << " -> " << old_path;
  // The second simulator still gets device 000, so a leftover entry from a killed simulator does
  // not push it onto a new device.
  EXPECT_EQ(second.device_name(), "\\Device\\USBSER000");
}

TEST(FlphonesimProgram, RefusesBadArguments) {
  fltest::TempHome home;
  SimProcess sim;
  std::string error;
  // An unknown profile or kind makes the program fail before it prints READY, so Start fails well
  // within the 2000 ms given.
  EXPECT_FALSE(sim.Start(Program(), {"--profile", "nokia3310"}, &error, 2000));
  EXPECT_FALSE(sim.Start(Program(), {"--kind", "zigbee"}, &error, 2000));
}

}  // namespace
}  // namespace phonesim
