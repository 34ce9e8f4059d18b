// flcomm probe and send as a user runs them: real flcomm, ovCommX and
// flphonesim processes on a private session per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "platform/serial_port.h"
#include "platform/shared_memory.h"
#include "tests/support/other_user.h"
#include "tests/support/program.h"
#include "tests/support/session_processes.h"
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

// flcomm's argument vector.
std::vector<std::string> FlcommArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{fltest::BinDir() + "/flcomm"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// What a finished run did.
ProgramRun RunOf(const fltest::ProgramResult& r) {
  return ProgramRun{r.finished ? r.exit_code : -1, r.out, r.err};
}

class FlcommTest : public ::testing::Test {
 protected:
  // Starts flcomm, its output captured (standard output written to
  // `out_path` instead when given).
  void StartFlcomm(const std::vector<std::string>& args, const std::string& out_path = "") {
    std::string error;
    if (out_path.empty()) {
      ASSERT_TRUE(flcomm_.Start(FlcommArgv(args), &error)) << error;
      return;
    }
    const int out = open(out_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0) << out_path << ": " << strerror(errno);
    // Built before the fork: the child only duplicates and executes.
    std::vector<std::string> text = FlcommArgv(args);
    std::vector<char*> argv;
    argv.reserve(text.size() + 1);
    for (std::string& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool started = flcomm_.Fork(
        [&] {
          dup2(out, STDOUT_FILENO);
          execv(argv[0], argv.data());
          return 127;
        },
        &error);
    close(out);
    ASSERT_TRUE(started) << error;
  }

  // Waits up to `ms` for the flcomm started last; status -1 when it did not
  // end in time or a signal ended it.
  ProgramRun WaitFlcomm(int64_t ms) {
    ProgramRun r;
    if (!flcomm_.Wait(ms)) return r;
    r.status = flcomm_.exit_code();
    r.out = flcomm_.out();
    r.err = flcomm_.err();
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

  fltest::TempHome home;
  phonesim::SimProcess phone;

 private:
  fltest::Program flcomm_;  // the flcomm started last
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
    EXPECT_TRUE(fltest::CommServersOf(home.path()).empty()) << "the comm server still runs";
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
  fltest::WaitFor(
      [&] {
        return ReadFile(transcript).find("AT") != std::string::npos &&
               !(servers = fltest::CommServersOf(home.path())).empty();
      },
      20000);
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

// A phone that answers AT+CGMR after 1.2 s, AT+CSQ after 2.5 s and AT+CBC
// after 4 s (echo at once): with the 2-s answer time-out every answer is
// printed under its own command or reported missing, never given to the
// command after it; with a longer time-out all are answered.
TEST_F(FlcommTest, LateAnswersArePrintedUnderTheirOwnCommandOrReportedMissing) {
  const std::string port = StartPhone("slow");
  const std::vector<std::string> commands{"AT+CGMR", "AT+CGMI", "AT+CSQ", "AT+CGMM",
                                          "AT+CBC",  "AT+CGSN", "ATI"};
  std::vector<std::string> args{"send", port};
  args.insert(args.end(), commands.begin(), commands.end());
  const ProgramRun r = Flcomm(args);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out,
            "AT+CGMR\nR8BA024     prgCXC1250321_EU_1_MA 0.0\nOK\n"
            "AT+CGMI\nSony Ericsson\nOK\n"
            "AT+CGMM\nAAD-3022031-BV\nOK\n"
            "AT+CGSN\n351234567890123\nOK\n"
            "ATI\nSony Ericsson K800\nOK\n");
  EXPECT_NE(r.err.find("no answer to AT+CSQ within 2000 ms"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("no answer to AT+CBC within 2000 ms"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("AT+CGM"), std::string::npos) << r.err;

  args.insert(args.begin() + 2, {"--answer-timeout", "5"});
  const ProgramRun patient = Flcomm(args);
  EXPECT_EQ(patient.status, 0) << patient.err;
  EXPECT_NE(patient.out.find("AT+CSQ\n+CSQ: 19,99\nOK\nAT+CGMM\n"), std::string::npos)
      << patient.out;
  EXPECT_NE(patient.out.find("AT+CBC\n+CBC: 0,80\nOK\nAT+CGSN\n"), std::string::npos)
      << patient.out;
}

// A new-message indication that arrives while the next command runs is not
// part of that command's answer.
TEST_F(FlcommTest, UnsolicitedCodesAreNotPartOfAnAnswer) {
  const std::string port = StartPhone("slow");
  const ProgramRun r = Flcomm({"send", port, "AT+CNMI=2,1", "ATI", "AT+CGMI"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "AT+CNMI=2,1\nOK\nATI\nSony Ericsson K800\nOK\nAT+CGMI\nSony Ericsson\nOK\n");
}

// Escape sequences in an answer would retitle or clear the user's terminal:
// they are shown as \xNN; --raw gives the bytes as they came.
TEST_F(FlcommTest, ControlBytesOfAnAnswerAreMadeVisible) {
  const std::string port = StartPhone("tagger");
  const std::string tag = "AT+TAG=\"\x1b]0;owned\x07\x1b[2J\"";
  const ProgramRun r = Flcomm({"send", port, tag});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "AT+TAG=\"\\x1b]0;owned\\x07\\x1b[2J\"\n+TAG: \"\\x1b]0;owned\\x07\\x1b[2J\"\nOK\n");
  const ProgramRun raw = Flcomm({"send", "--raw", port, tag});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, tag + "\r\r\n+TAG: \"\x1b]0;owned\x07\x1b[2J\"\r\n\r\nOK\r\n");
}

// Wrong arguments are refused before any port is opened or server started.
struct RefusedCase {
  const char* name;
  std::vector<std::string> args;  // "PORT" stands for the phone's port
  const char* says;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArguments : public FlcommTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArguments, SayWhyBeforeTouchingThePort) {
  const std::string transcript = home.path() + "/transcript";
  const std::string port = StartPhone("k800i", {"--transcript", transcript});
  std::vector<std::string> args = GetParam().args;
  for (std::string& a : args) {
    if (a == "PORT") a = port;
  }
  const ProgramRun r = Flcomm(args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(transcript), "") << "the phone was asked something";
  EXPECT_TRUE(fltest::CommServersOf(home.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArguments,
    ::testing::Values(
        RefusedCase{"send_timeout_without_value",
                    {"send", "PORT", "AT", "--timeout"},
                    "--timeout needs a value"},
        RefusedCase{"send_answer_timeout_without_value",
                    {"send", "PORT", "AT", "--answer-timeout"},
                    "--answer-timeout needs a value"},
        RefusedCase{"probe_timeout_without_value",
                    {"probe", "PORT", "--timeout"},
                    "--timeout needs a value"},
        RefusedCase{"command_longer_than_the_channel_takes",
                    {"send", "PORT", "AT+CGMI", "AT+" + std::string(16382, 'A')},
                    "at most 16384 characters per command"},
        RefusedCase{"ports_from_a_sysfs_that_does_not_exist",
                    {"ports", "--sysfs", "/nonexistent"},
                    "--sysfs /nonexistent: No such file or directory"},
        RefusedCase{"ports_sysfs_without_value", {"ports", "--sysfs"}, "--sysfs needs a value"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

// Output that cannot be written is an error, never a success with an empty
// file.
TEST_F(FlcommTest, AFailedWriteToStandardOutputIsAnError) {
  const std::string port = StartPhone("k800i");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"send", port, "AT+CGMI"}, std::vector<std::string>{"probe", port},
        std::vector<std::string>{"ports", "--no-refresh"}, std::vector<std::string>{"--help"},
        std::vector<std::string>{"send", "--help"}}) {
    StartFlcomm(args, "/dev/full");
    const ProgramRun r = WaitFlcomm(120000);
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find("cannot write to standard output: No space left on device"),
              std::string::npos)
        << r.err;
  }
  EXPECT_TRUE(fltest::CommServersOf(home.path()).empty());
}

// A shared-memory name of the session that another user holds is named as
// the reason, before any server is started, and the exit status says it
// failed.
TEST_F(FlcommTest, AChannelNameTakenByAnotherUserIsTheReasonGiven) {
  const std::string port = StartPhone("k800i");
  const std::string object =
      platform::shm::ObjectDirectory() + platform::shm::ObjectName(ovcomm::kMainChannel);
  const int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << object << ": " << strerror(errno);
  const bool given = fchown(fd, fltest::SpareUid(1), fltest::SpareUid(1)) == 0;
  const int chown_error = errno;
  close(fd);
  struct Unplant {
    std::string path;
    ~Unplant() { unlink(path.c_str()); }
  } unplant{object};
  if (!given) GTEST_SKIP() << "cannot give a file to another user: " << strerror(chown_error);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"probe", port}, std::vector<std::string>{"send", port, "AT"}}) {
    SCOPED_TRACE(args[0]);
    const ProgramRun r = Flcomm(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("flcomm " + args[0] + ": the shared-memory name " + object +
                         " is taken by another user"),
              std::string::npos)
        << r.err;
    for (const char* misleading : {"no phone answered", "ended right after its start"}) {
      EXPECT_EQ(r.err.find(misleading), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fltest::CommServersOf(home.path()).empty());
}

// Eight programs use one phone at once, each starting one flcomm send after
// the other for 15 s: all of them share one comm server (the first to come
// starts it), none is refused, every answer is the client's own and in its
// order, and the last one to leave ends the server.
TEST_F(FlcommTest, EightClientsShareOnePortWithoutRefusalOrMisrouting) {
  const std::string port = StartPhone("tagger");
  constexpr int kClients = 8;
  constexpr int kBatch = 10;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::vector<std::string> failures(kClients);
  std::vector<int> answered(kClients, 0);
  std::atomic<bool> done{false};
  std::atomic<size_t> most_servers{0};
  std::thread watch([&] {
    while (!done) {
      const size_t n = fltest::CommServersOf(home.path()).size();
      if (n > most_servers) most_servers = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::vector<std::thread> clients;
  clients.reserve(kClients);
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int n = 0; std::chrono::steady_clock::now() < until && failures[c].empty();) {
        std::vector<std::string> args{"send", port};
        std::string expected;
        for (int i = 0; i < kBatch; ++i, ++n) {
          const std::string tag = "c" + std::to_string(c) + "-" + std::to_string(n);
          args.push_back("AT+TAG=" + tag);
          expected += "AT+TAG=" + tag + "\n+TAG: " + tag + "\nOK\n";
        }
        const ProgramRun run = RunOf(fltest::RunProgram(FlcommArgv(args), 300000));
        if (run.status != 0 || run.out != expected) {
          failures[c] = "run ending at command " + std::to_string(n) + ": status " +
                        std::to_string(run.status) + "\n" + run.err + "\ngot:\n" + run.out;
        } else {
          answered[c] = n;
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  done = true;
  watch.join();
  for (int c = 0; c < kClients; ++c) {
    EXPECT_EQ(failures[c], "") << "client " << c;
    EXPECT_GE(answered[c], kBatch) << "client " << c;
  }
  EXPECT_EQ(most_servers.load(), 1u) << "the clients did not share one comm server";
  // The last one to leave ended the server.
  EXPECT_TRUE(fltest::CommServersOf(home.path()).empty());
  platform::serial::SerialPort next;
  EXPECT_EQ(next.Open(phone.path()), 0) << "the port is still held";
}

// flcomm probe of a port that another program is using asks that program's
// comm server as one more client: it finds the phone, and the other
// program's commands are answered as before.
TEST_F(FlcommTest, ProbeOfAPortInUseAsksItsServer) {
  const std::string transcript = home.path() + "/transcript";
  const std::string port = StartPhone("slow", {"--transcript", transcript});
  StartFlcomm({"send", port, "AT+CGMR", "AT+CGMI", "AT+CGMR", "AT+CGMM", "AT+CGMR"});
  fltest::WaitFor([&] { return ReadFile(transcript).find("AT+CGMR") != std::string::npos; }, 20000);
  const ProgramRun probe = RunOf(fltest::RunProgram(FlcommArgv({"probe", port}), 300000));
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_EQ(probe.out.rfind(port + "|Sony Ericsson|K800i|", 0), 0u) << probe.out;
  const ProgramRun send = WaitFlcomm(60000);
  EXPECT_EQ(send.status, 0) << send.err;
  EXPECT_EQ(send.out,
            "AT+CGMR\nR8BA024     prgCXC1250321_EU_1_MA 0.0\nOK\nAT+CGMI\nSony Ericsson\nOK\n"
            "AT+CGMR\nR8BA024     prgCXC1250321_EU_1_MA 0.0\nOK\nAT+CGMM\nAAD-3022031-BV\nOK\n"
            "AT+CGMR\nR8BA024     prgCXC1250321_EU_1_MA 0.0\nOK\n");
  EXPECT_TRUE(fltest::CommServersOf(home.path()).empty());
}

}  // namespace
