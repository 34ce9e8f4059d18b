// flcomm probe and send as a user runs them: real flcomm, ovCommX and
// flphonesim processes on a private session per test.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "platform/serial_port.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Comm servers running in the session of `home` (their FERNLINK_HOME).
std::vector<pid_t> CommServersOf(const std::string& home) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string wanted = "FERNLINK_HOME=" + home;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    std::string comm = ReadFile(dir + "/comm");
    if (comm != "ovCommX\n") continue;
    std::ifstream status(dir + "/status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
    }
    const std::string environ = ReadFile(dir + "/environ");
    std::stringstream vars(environ);
    std::string var;
    while (!zombie && std::getline(vars, var, '\0')) {
      if (var == wanted) found.push_back(pid);
    }
  }
  closedir(proc);
  return found;
}

class FlcommTest : public ::testing::Test {
 protected:
  ~FlcommTest() override {
    if (running_ > 0) {
      kill(running_, SIGKILL);
      waitpid(running_, nullptr, 0);
    }
  }

  // Starts flcomm with its output going to files of the home.
  pid_t StartFlcomm(const std::vector<std::string>& args) {
    const std::string program = fltest::BinDir() + "/flcomm";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    running_ = pid;
    return pid;
  }

  // Waits up to `ms` for the flcomm started last; status -1 when it did not
  // end in time (it is killed then).
  ProgramRun WaitFlcomm(int64_t ms) {
    ProgramRun r;
    int st = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    pid_t ended = 0;
    while ((ended = waitpid(running_, &st, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended != running_) return r;
    running_ = -1;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadFile(OutPath());
    r.err = ReadFile(ErrPath());
    return r;
  }

  ProgramRun Flcomm(const std::vector<std::string>& args) {
    StartFlcomm(args);
    return WaitFlcomm(300000);
  }

  std::string StartPhone(const std::string& profile, std::vector<std::string> more = {}) {
    std::string error;
    std::vector<std::string> args{"--profile", profile};
    args.insert(args.end(), more.begin(), more.end());
    EXPECT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", args, &error)) << error;
    return "COM" + std::to_string(phone.com());
  }

  std::string OutPath() const { return home.path() + "/flcomm.out"; }
  std::string ErrPath() const { return home.path() + "/flcomm.err"; }

  fltest::TempHome home;
  phonesim::SimProcess phone;

 private:
  pid_t running_ = -1;
};

struct PhoneCase {
  const char* profile;
  const char* manufacturer;
  const char* model;
  int kind;
  int baudrate;
  int phone_type;
};

void PrintTo(const PhoneCase& c, std::ostream* os) { *os << c.profile; }

class ProbeIdentifies : public FlcommTest, public ::testing::WithParamInterface<PhoneCase> {};

TEST_P(ProbeIdentifies, PrintsTheConnectStringOfThePhone) {
  const PhoneCase& c = GetParam();
  const std::string port = StartPhone(c.profile);
  const ProgramRun r = Flcomm({"probe", port});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line expected: " << r.out;
  const auto d = ovcomm::ParseDeviceString(r.out.substr(0, r.out.size() - 1));
  ASSERT_TRUE(d.has_value()) << r.out;
  EXPECT_EQ(d->port, port);
  EXPECT_EQ(d->manufacturer, c.manufacturer);
  EXPECT_EQ(d->model, c.model);
  EXPECT_EQ(d->identity.size(), 15u) << d->identity;
  EXPECT_EQ(d->flags, c.kind);
  EXPECT_EQ(d->baudrate, c.baudrate);
  EXPECT_EQ(d->phone_type, c.phone_type);
}

// Rates: USB and Bluetooth phones settle on the fastest rate they answer at;
// a serial phone gets 19200, then 921600 or 115200; one that answers only at
// 19200 stays there.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProbeIdentifies,
    ::testing::Values(PhoneCase{"k800i", "Sony Ericsson", "K800i", 4, 921600, 3},
                      PhoneCase{"n79", "Nokia", "N79", 8, 921600, 5},
                      PhoneCase{"s65", "SIEMENS", "S65", 1, 115200, 1},
                      PhoneCase{"motorola", "Motorola", "V3", 4, 115200, 8},
                      PhoneCase{"galaxy", "SAMSUNG", "I9000", 4, 921600, 6},
                      PhoneCase{"serial19200", "SIEMENS", "ME45", 1, 19200, 1}),
    [](const ::testing::TestParamInfo<PhoneCase>& p) { return std::string(p.param.profile); });

class ProbeFindsNoPhone : public FlcommTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ProbeFindsNoPhone, SaysSoAndFails) {
  const std::string port = StartPhone(GetParam());
  const ProgramRun r = Flcomm({"probe", port});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no phone answered on " + port), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Devices, ProbeFindsNoPhone,
                         ::testing::Values("modem", "silent", "garbage"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

TEST_F(FlcommTest, ProbeAndSendOfAPortThatDoesNotExistSayWhy) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"probe", "COM250"},
                                               std::vector<std::string>{"send", "COM250", "AT"}}) {
    const ProgramRun r = Flcomm(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_NE(r.err.find("COM250 does not exist"), std::string::npos) << r.err;
  }
}

TEST_F(FlcommTest, SendPrintsTheAnswerOfEachCommand) {
  const std::string port = StartPhone("k800i");
  const ProgramRun r = Flcomm({"send", port, "AT+CGMI", "AT+CGMM"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each answer as the phone gave it: echo, payload, final result.
  EXPECT_EQ(r.out, "AT+CGMI\nSony Ericsson\nOK\nAT+CGMM\nAAD-3022031-BV\nOK\n");
}

TEST_F(FlcommTest, SendRawKeepsTheBytesOfTheAnswer) {
  const std::string port = StartPhone("k800i");
  const ProgramRun r = Flcomm({"send", "--raw", port, "AT+CGMI"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Sony Ericsson\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\nOK\r\n"), std::string::npos) << r.out;
}

TEST_F(FlcommTest, SendToAPortWithoutPhoneSaysNothingAnswered) {
  const std::string port = StartPhone("silent");
  const ProgramRun r = Flcomm({"send", port, "AT+CGMI"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no device answered \"AT\" on " + port), std::string::npos) << r.err;
}

// The port is free the moment flcomm probe returns: another program opens
// it exclusively at once, and a second probe finds the phone again. No comm
// server is left running.
TEST_F(FlcommTest, ProbeLetsThePortGoBeforeItReturns) {
  const std::string port = StartPhone("k800i", {"--delay", "5"});
  for (int round = 0; round < 2; ++round) {
    const ProgramRun r = Flcomm({"probe", port});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind(port + "|Sony Ericsson|K800i|", 0), 0u) << r.out;
    EXPECT_TRUE(CommServersOf(home.path()).empty()) << "the comm server still runs";
    platform::serial::SerialPort next;
    EXPECT_EQ(next.Open(phone.path()), 0) << "the port is still held after round " << round;
  }
}

// The comm server is killed while flcomm waits for it: flcomm says so at
// once instead of waiting for its time-out.
struct DeadServerCase {
  const char* name;
  std::vector<std::string> args;  // after the port
  const char* says;
};

void PrintTo(const DeadServerCase& c, std::ostream* os) { *os << c.name; }

class DeadServer : public FlcommTest, public ::testing::WithParamInterface<DeadServerCase> {};

TEST_P(DeadServer, IsReportedAtOnce) {
  const DeadServerCase& c = GetParam();
  const std::string transcript = home.path() + "/transcript";
  // Slow answers keep the identification running for seconds.
  const std::string port = StartPhone("k800i", {"--delay", "600", "--transcript", transcript});
  std::vector<std::string> args{c.args[0], port};
  args.insert(args.end(), c.args.begin() + 1, c.args.end());
  StartFlcomm(args);

  // The server is mid-command once the phone has been asked something.
  std::vector<pid_t> servers;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((ReadFile(transcript).find("AT") == std::string::npos ||
          (servers = CommServersOf(home.path())).empty()) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(servers.size(), 1u) << "no comm server at work";
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(servers[0], SIGKILL), 0);

  const ProgramRun r = WaitFlcomm(30000);
  const auto took = std::chrono::steady_clock::now() - killed;
  ASSERT_NE(r.status, -1) << "flcomm still waits 30 s after the server died";
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, DeadServer,
    ::testing::Values(
        DeadServerCase{"probe", {"probe"}, "the comm server ended unexpectedly while checking"},
        DeadServerCase{
            "send", {"send", "AT+CSQ"}, "the comm server ended unexpectedly while opening"}),
    [](const ::testing::TestParamInfo<DeadServerCase>& p) { return std::string(p.param.name); });

}  // namespace
