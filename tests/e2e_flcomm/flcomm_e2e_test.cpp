// flcomm probe and send as a user runs them: real flcomm, ovCommX and
// flphonesim processes on a private session per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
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

class FlcommTest : public ::testing::Test {
 protected:
  ProgramRun Flcomm(const std::vector<std::string>& args) {
    const std::string out_path = home.path() + "/flcomm.out",
                      err_path = home.path() + "/flcomm.err";
    const std::string program = fltest::BinDir() + "/flcomm";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ProgramRun r;
    const pid_t pid = fork();
    if (pid == 0) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid) return r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    return r;
  }

  std::string StartPhone(const std::string& profile) {
    std::string error;
    EXPECT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", profile}, &error))
        << error;
    return "COM" + std::to_string(phone.com());
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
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

}  // namespace
