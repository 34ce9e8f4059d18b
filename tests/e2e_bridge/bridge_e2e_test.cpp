// flcomm bridge with programs on its pseudo-terminals: gammu, a script of AT
// commands, and this test as a program that writes odd things, against the
// real connection manager, comm server and a simulated phone, each test in
// a session of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

constexpr int kCom = 5;
constexpr int64_t kListedMs = 60000;
constexpr int64_t kAnswerMs = 30000;
const char* const kGammu = "/usr/bin/gammu";

// A program that opens the bridge's pseudo-terminal as its serial port.
class PortUser {
 public:
  ~PortUser() { Close(); }
  bool Open(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B115200);
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // Writes all of `bytes`; false when the port takes no more within the
  // deadline (a program that never reads fills it).
  bool Write(const std::string& bytes, int64_t deadline_ms = kAnswerMs) {
    size_t done = 0;
    const int64_t until = fltest::RealMs() + deadline_ms;
    while (done < bytes.size()) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN) return false;
      if (fltest::RealMs() >= until) return false;
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
    }
    return true;
  }
  // Reads until what was read ends with one of `endings` (returned, and
  // forgotten here), or the deadline; "" then.
  std::string ReadUntil(const std::vector<std::string>& endings, int64_t deadline_ms = kAnswerMs) {
    const int64_t until = fltest::RealMs() + deadline_ms;
    for (;;) {
      for (const std::string& e : endings) {
        if (got_.size() >= e.size() && got_.compare(got_.size() - e.size(), e.size(), e) == 0) {
          std::string out;
          out.swap(got_);
          return out;
        }
      }
      if (fltest::RealMs() >= until || !ReadSome(until)) return "";
    }
  }
  std::string ReadAnswer(int64_t deadline_ms = kAnswerMs) {
    return ReadUntil({"OK\r\n", "ERROR\r\n"}, deadline_ms);
  }
  // True when the port reports end of file (read 0 or EIO) within the
  // deadline.
  bool WaitEndOfFile(int64_t deadline_ms = kAnswerMs) {
    const int64_t until = fltest::RealMs() + deadline_ms;
    while (fltest::RealMs() < until) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 100);
      char buf[256];
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno == EIO)) return true;
    }
    return false;
  }
  // Reads until what was read holds `text` (which stays unread here).
  bool WaitToRead(const std::string& text, int64_t deadline_ms = kAnswerMs) {
    const int64_t until = fltest::RealMs() + deadline_ms;
    while (got_.find(text) == std::string::npos) {
      if (fltest::RealMs() >= until || !ReadSome(until)) return false;
    }
    return true;
  }
  const std::string& pending() const { return got_; }

 private:
  bool ReadSome(int64_t until) {
    pollfd p{fd_, POLLIN, 0};
    const int64_t left = until - fltest::RealMs();
    poll(&p, 1, static_cast<int>(left > 100 ? 100 : left < 0 ? 0 : left));
    char buf[4096];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) got_.append(buf, static_cast<size_t>(n));
    return n > 0 || (n < 0 && errno == EAGAIN);
  }

  int fd_ = -1;
  std::string got_;
};

class BridgeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* program : {"flcomm", "ovConMan", "ovCommX"}) {
      for (const pid_t pid : fltest::SessionProcesses(home.path(), program)) kill(pid, SIGKILL);
    }
  }

  std::string Bin(const char* name) { return fltest::BinDir() + "/" + name; }

  void StartPhone(const std::string& profile = "k800i-sms") {
    std::string error;
    ASSERT_TRUE(phone.Start(
        Bin("flphonesim"),
        {"--profile", profile, "--com", std::to_string(kCom), "--transcript", transcript}, &error))
        << error;
  }

  // The manager has found the phone (flcomm list shows it).
  void WaitListed() {
    const bool listed = fltest::WaitFor(
        [&] {
          const fltest::ProgramResult r = fltest::RunProgram({Bin("flcomm"), "list"}, 60000);
          return r.out.find("COM5|Sony Ericsson|") != std::string::npos;
        },
        kListedMs);
    ASSERT_TRUE(listed) << "the phone never appeared in the manager's table";
  }

  // Starts a bridge (for the phone on kCom unless `extra` names one) and
  // returns its pseudo-terminal's path ("" on failure).
  std::string StartBridge(fltest::Program* bridge, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{Bin("flcomm"), "bridge"};
    if (extra.empty() || extra[0] != "--id") {
      argv.insert(argv.end(), {"--port", std::to_string(kCom)});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string error;
    if (!bridge->Start(argv, &error)) return "";
    if (!bridge->WaitForOutput("\n", 60000)) return "";
    return bridge->out().substr(0, bridge->out().find('\n'));
  }

  // The transcript's command lines (every line the phone got, and whether
  // it answered).
  std::vector<std::string> Transcript() {
    std::ifstream in(transcript);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  // What the phone got after the first `from` transcript lines of what the
  // edge cases send or must keep from it; the comm server's own checks and
  // identification (AT, AT+CGMI, ...) are left out.
  std::vector<std::string> CommandsSince(size_t from) {
    std::vector<std::string> commands;
    const std::vector<std::string> all = Transcript();
    for (size_t i = from; i < all.size(); ++i) {
      const size_t tab = all[i].find('\t');
      const std::string command = all[i].substr(all[i].find('\t', tab + 1) + 1);
      bool ours =
          command.find("zz") != std::string::npos || command.find("+++") != std::string::npos;
      for (const char c : command) ours = ours || c < 0x20 || c > 0x7E;
      for (const char* mine :
           {"ATD", "ATE", "AT+CMUX", "AT+CMGW", "AT+IPR", "AT+CSQ", "AT+CBC", "AT+TAG"}) {
        ours = ours || command.rfind(mine, 0) == 0;
      }
      if (ours) commands.push_back(command);
    }
    return commands;
  }

  fltest::TempHome home;
  std::string transcript = home.path() + "/transcript.txt";
  phonesim::SimProcess phone;
};

// gammu through a bridge while flcomm watch and a script on a second bridge
// hold the same phone.
TEST_F(BridgeTest, GammuIdentifyAndGetallsmsShareThePhoneWithAScriptAndWatch) {
  if (access(kGammu, X_OK) != 0) GTEST_SKIP() << "gammu is not installed";
  fltest::Program watch;
  ASSERT_TRUE(watch.Start({Bin("flcomm"), "watch"}));
  ASSERT_TRUE(watch.WaitForOutput("attached\n", 60000)) << watch.err();
  StartPhone();
  WaitListed();
  fltest::Program gammu_bridge, script_bridge;
  const std::string link = home.path() + "/phone-K800i";
  const std::string for_gammu = StartBridge(&gammu_bridge, {"--link", link});
  ASSERT_FALSE(for_gammu.empty()) << gammu_bridge.err();
  const std::string for_script = StartBridge(&script_bridge);
  ASSERT_FALSE(for_script.empty()) << script_bridge.err();
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), for_gammu);
  const size_t before = Transcript().size();

  // The script: AT+TAG=<n> in a loop, each answer checked to be its own.
  const std::string stop = home.path() + "/stop-script";
  fltest::Program script;
  ASSERT_TRUE(script.Fork([&] {
    PortUser port;
    if (!port.Open(for_script)) return 3;
    int n = 0, wrong = 0;
    for (; access(stop.c_str(), F_OK) != 0 && n < 100000; ++n) {
      const std::string tag = std::to_string(n);
      if (!port.Write("AT+TAG=" + tag + "\r")) return 4;
      const std::string answer = port.ReadAnswer();
      if (answer != "AT+TAG=" + tag + "\r\r\n+TAG: " + tag + "\r\n\r\nOK\r\n") {
        std::printf("wrong answer to %d: %s\n", n, answer.c_str());
        ++wrong;
      }
      if (n == 0) std::printf("started\n");
      std::fflush(stdout);
    }
    std::printf("%d commands\n", n);
    std::fflush(stdout);
    return wrong == 0 ? 0 : 1;
  }));
  ASSERT_TRUE(script.WaitForOutput("started\n")) << script.out();

  const std::string config = home.path() + "/gammurc";
  std::ofstream(config) << "[gammu]\ndevice = " << link << "\nconnection = at\n";
  const fltest::ProgramResult identify =
      fltest::RunProgram({kGammu, "-c", config, "identify"}, 120000);
  EXPECT_EQ(identify.exit_code, 0) << identify.out << identify.err;
  EXPECT_NE(identify.out.find("IMEI                 : 351234567890123"), std::string::npos)
      << identify.out;
  EXPECT_NE(identify.out.find("Model                : K800i"), std::string::npos) << identify.out;
  const fltest::ProgramResult sms = fltest::RunProgram({kGammu, "-c", config, "getallsms"}, 120000);
  EXPECT_EQ(sms.exit_code, 0) << sms.out << sms.err;
  EXPECT_NE(sms.out.find("Hello from the bridge"), std::string::npos) << sms.out;
  EXPECT_NE(sms.out.find("Second message"), std::string::npos) << sms.out;
  EXPECT_NE(sms.out.find("2 SMS parts in 2 SMS sequences"), std::string::npos) << sms.out;

  std::ofstream(stop) << "stop\n";
  ASSERT_TRUE(script.Wait(60000));
  EXPECT_EQ(script.exit_code(), 0) << script.out() << script_bridge.err();
  const int script_commands =
      std::atoi(script.out().substr(script.out().rfind("started\n") + 8).c_str());
  EXPECT_GT(script_commands, 0) << script.out();

  // Every command reached the phone whole, once, and was answered.
  std::vector<std::string> lines = Transcript();
  int next_tag = 0;
  std::multiset<std::string> others;
  for (size_t i = before; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const size_t tab = lines[i].find('\t');
    const size_t second = lines[i].find('\t', tab + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(lines[i].substr(tab + 1, second - tab - 1), "answered");
    const std::string command = lines[i].substr(second + 1);
    if (command.rfind("AT+TAG=", 0) == 0) {
      EXPECT_EQ(command, "AT+TAG=" + std::to_string(next_tag));
      ++next_tag;
    } else {
      others.insert(command);
    }
  }
  EXPECT_EQ(next_tag, script_commands) << "every command of the script, in order, none lost";
  // gammu's own: what it asks for an identity and the message list, each
  // command whole.
  for (const char* command : {"AT+CGMI", "AT+CGMM", "AT+CGMR", "AT+CGSN", "AT+CIMI", "AT+CPMS=?",
                              "AT+CMGF=0", "AT+CPMS=\"SM\",\"SM\"", "AT+CMGL=4"}) {
    EXPECT_GE(others.count(command), 1u) << command;
  }
  EXPECT_EQ(others.count("AT+CMGL=4"), 1u);
  // ATE1 was gammu's own setting: answered by the bridge, never sent.
  EXPECT_EQ(others.count("ATE1"), 0u);
  for (const std::string& c : others) {
    EXPECT_EQ(c.rfind("AT", 0), 0u) << c;
    EXPECT_EQ(c.find("AT", 2), std::string::npos) << "two commands run together: " << c;
  }
  EXPECT_TRUE(watch.running()) << watch.err();
}

struct EdgeCase {
  const char* name;
  std::vector<std::string> writes;
  std::string answer;                  // what the program reads back
  std::vector<std::string> phone_got;  // commands that reached the phone
};

TEST_F(BridgeTest, EdgeCasesOfOneProgramOnTheBridge) {
  StartPhone();
  fltest::Program bridge;
  const std::string path = StartBridge(&bridge);
  ASSERT_FALSE(path.empty()) << bridge.err();
  PortUser port;
  ASSERT_TRUE(port.Open(path));
  const std::string garbage("\x01\x02\xfe\xff\x80\x00zz\r", 9);
  const EdgeCase cases[] = {
      {"echo on at first", {"AT+CSQ\r"}, "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n", {"AT+CSQ"}},
      {"a command split across several writes",
       {"A", "T+C", "B", "C\r"},
       "AT+CBC\r\r\n+CBC: 0,80\r\n\r\nOK\r\n",
       {"AT+CBC"}},
      {"echo off for this program", {"ATE0\r"}, "ATE0\r\r\nOK\r\n", {}},
      {"no echo now", {"AT+TAG=7\r"}, "\r\n+TAG: 7\r\n\r\nOK\r\n", {"AT+TAG=7"}},
      {"a line longer than a request may be",
       {"AT+CMGW=\"" + std::string(20000, '1') + "\"\r"},
       "\r\nERROR\r\n",
       {}},
      {"binary garbage", {garbage}, "\r\nERROR\r\n", {}},
      {"the escape from data mode", {"+++"}, "\r\nERROR\r\n", {}},
      {"a data call", {"ATD0701234567\r"}, "\r\nERROR\r\n", {}},
      {"the multiplexer", {"AT+CMUX=0\r"}, "\r\nERROR\r\n", {}},
      {"a baud rate for this program alone", {"AT+IPR=9600\r"}, "\r\nOK\r\n", {}},
      {"echo on again (typed while off)", {"ATE1\r"}, "\r\nOK\r\n", {}},
      {"the phone still answers whole",
       {"AT+CSQ\r"},
       "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n",
       {"AT+CSQ"}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Transcript().size();
    for (const std::string& w : c.writes) ASSERT_TRUE(port.Write(w));
    EXPECT_EQ(port.ReadAnswer(), c.answer);
    // Answered by the bridge or by the phone: the phone got exactly these.
    EXPECT_EQ(CommandsSince(before), c.phone_got);
  }
}

TEST_F(BridgeTest, EchoIsEachProgramsOwnAndAProgramThatNeverReadsHarmsNobody) {
  StartPhone();
  fltest::Program a, b, c;
  const std::string path_a = StartBridge(&a), path_b = StartBridge(&b), path_c = StartBridge(&c);
  ASSERT_FALSE(path_a.empty() || path_b.empty() || path_c.empty()) << a.err() << b.err() << c.err();
  PortUser quiet, talkative, deaf;
  ASSERT_TRUE(quiet.Open(path_a) && talkative.Open(path_b) && deaf.Open(path_c));
  // The program that never reads: commands as fast as the port takes them.
  std::string flood;
  for (int i = 0; i < 400; ++i) flood += "AT+CMGL=4\r";
  deaf.Write(flood, 2000);

  ASSERT_TRUE(quiet.Write("ATE0\r"));
  EXPECT_EQ(quiet.ReadAnswer(), "ATE0\r\r\nOK\r\n");
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(quiet.Write("AT+CGMI\r"));
    EXPECT_EQ(quiet.ReadAnswer(), "\r\nSony Ericsson\r\n\r\nOK\r\n");
    ASSERT_TRUE(talkative.Write("AT+CGMM\r"));
    EXPECT_EQ(talkative.ReadAnswer(), "AT+CGMM\r\r\nAAD-3022031-BV\r\n\r\nOK\r\n");
  }
  EXPECT_TRUE(c.running()) << c.err();
  // The next program on the deaf one's port starts afresh: no old answers.
  deaf.Close();
  PortUser next;
  ASSERT_TRUE(fltest::WaitFor([&] {
    PortUser probe;
    // The bridge has noticed the close once its output is gone: wait for a
    // port that answers an opener's first command and nothing else.
    if (!probe.Open(path_c) || !probe.Write("AT\r")) return false;
    return probe.ReadAnswer() == "AT\r\r\nOK\r\n";
  }));
  ASSERT_TRUE(next.Open(path_c));
  ASSERT_TRUE(next.Write("AT+CGSN\r"));
  EXPECT_EQ(next.ReadAnswer(), "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n");
}

TEST_F(BridgeTest, APortClosedByItsProgramIsReadyForTheNextWithItsSettingsReset) {
  StartPhone();
  fltest::Program bridge;
  const std::string path = StartBridge(&bridge);
  ASSERT_FALSE(path.empty()) << bridge.err();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PortUser port;
    ASSERT_TRUE(port.Open(path));
    ASSERT_TRUE(port.Write("AT\r"));
    EXPECT_EQ(port.ReadAnswer(), "AT\r\r\nOK\r\n") << "echo on, nothing left from before";
    ASSERT_TRUE(port.Write("ATE0V0\r"));
    // (the echo alone ends in "0\r" too)
    EXPECT_EQ(port.ReadUntil({"V0\r0\r"}), "ATE0V0\r0\r");
    // Leaves with an answer on the way: the bridge has taken the line (the
    // echo came) when the program closes the port.
    ASSERT_TRUE(port.Write("ATE1\rAT+CGMI\r"));
    EXPECT_TRUE(port.WaitToRead("0\rAT+CGMI\r")) << port.pending();
  }
  EXPECT_TRUE(bridge.running()) << bridge.err();
}

TEST_F(BridgeTest, APhoneThatGoesAwayEndsTheBridgeOrWithWaitIsAwaited) {
  StartPhone();
  fltest::Program plain, waiting;
  const std::string link = home.path() + "/phone";
  const std::string path = StartBridge(&plain, {"--link", link});
  const std::string waiting_path = StartBridge(&waiting, {"--wait"});
  ASSERT_FALSE(path.empty() || waiting_path.empty()) << plain.err() << waiting.err();
  PortUser port, patient;
  ASSERT_TRUE(port.Open(path) && patient.Open(waiting_path));
  ASSERT_TRUE(patient.Write("ATE0\r"));
  EXPECT_EQ(patient.ReadAnswer(), "ATE0\r\r\nOK\r\n");

  ASSERT_EQ(phone.Stop(), 0);
  EXPECT_TRUE(port.WaitEndOfFile(kListedMs)) << "the program reads end of file";
  ASSERT_TRUE(plain.Wait(kListedMs));
  EXPECT_EQ(plain.exit_code(), 1) << plain.err();
  EXPECT_NE(plain.err().find("COM5 went away"), std::string::npos) << plain.err();
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link goes with the bridge";

  // --wait: the port stays; commands meanwhile get ERROR.
  ASSERT_TRUE(patient.Write("AT+CGMI\r"));
  EXPECT_EQ(patient.ReadAnswer(kListedMs), "\r\nERROR\r\n");
  EXPECT_TRUE(waiting.running());
  StartPhone();
  std::string answer;
  EXPECT_TRUE(fltest::WaitFor(
      [&] {
        if (!patient.Write("AT+CGMI\r")) return false;
        answer = patient.ReadAnswer(kListedMs);
        return answer == "\r\nSony Ericsson\r\n\r\nOK\r\n";
      },
      2 * kListedMs))
      << answer << waiting.err();
}

// The bridge starts the manager itself, before the manager has found the
// phone: the phone is looked for, not called unknown at once.
TEST_F(BridgeTest, APhoneByItsImeiBeforeTheManagerFoundItAndAnUnknownOne) {
  StartPhone();
  fltest::Program by_id;
  const std::string path = StartBridge(&by_id, {"--id", "351234567890123"});
  ASSERT_FALSE(path.empty()) << by_id.err();
  PortUser port;
  ASSERT_TRUE(port.Open(path));
  ASSERT_TRUE(port.Write("AT+CGMM\r"));
  EXPECT_EQ(port.ReadAnswer(), "AT+CGMM\r\r\nAAD-3022031-BV\r\n\r\nOK\r\n");

  const fltest::ProgramResult unknown =
      fltest::RunProgram({Bin("flcomm"), "bridge", "--id", "000000000000000"}, 120000);
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.out, "") << "no pseudo-terminal for a phone that is not there";
  EXPECT_NE(unknown.err.find("cannot open the phone 000000000000000"), std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.err.find("not known to the connection manager yet"), std::string::npos)
      << unknown.err;
}

// The "slow" phone reports a message (+CMTI) 0.3 s after AT+CNMI=2,1, while
// nobody sends anything: every program on a bridge of the phone reads it.
TEST_F(BridgeTest, WhatThePhoneSaysOnItsOwnReachesEveryBridge) {
  StartPhone("slow");
  fltest::Program a, b;
  const std::string path_a = StartBridge(&a), path_b = StartBridge(&b);
  ASSERT_FALSE(path_a.empty() || path_b.empty()) << a.err() << b.err();
  PortUser asking, listening;
  ASSERT_TRUE(asking.Open(path_a) && listening.Open(path_b));
  ASSERT_TRUE(listening.Write("ATE0\r"));
  EXPECT_EQ(listening.ReadAnswer(), "ATE0\r\r\nOK\r\n");
  ASSERT_TRUE(asking.Write("AT+CNMI=2,1\r"));
  EXPECT_EQ(asking.ReadAnswer(), "AT+CNMI=2,1\r\r\nOK\r\n");
  const std::string indication = "\r\n+CMTI: \"SM\",1\r\n";
  EXPECT_TRUE(asking.WaitToRead(indication)) << asking.pending();
  EXPECT_TRUE(listening.WaitToRead(indication)) << listening.pending();
  EXPECT_EQ(listening.pending(), indication) << "once, and nothing else";
}

TEST_F(BridgeTest, APortHeldByAProgramStaysOpenForACallThatComesLater) {
  StartPhone("slow");  // rings 20 s after AT+CLIP=1
  fltest::Program bridge;
  const std::string path = StartBridge(&bridge);
  ASSERT_FALSE(path.empty()) << bridge.err();
  PortUser program;
  ASSERT_TRUE(program.Open(path));
  ASSERT_TRUE(program.Write("ATE0\r"));
  EXPECT_EQ(program.ReadAnswer(), "ATE0\r\r\nOK\r\n");
  ASSERT_TRUE(program.Write("AT+CLIP=1\r"));
  EXPECT_EQ(program.ReadAnswer(), "\r\nOK\r\n");
  // The comm server closes a port idle for 15 s; the call rings later.
  constexpr int64_t kRingMs = 40000;
  EXPECT_TRUE(program.WaitToRead("\r\nRING\r\n", kRingMs)) << program.pending() << "\n"
                                                           << bridge.err() << "\n"
                                                           << testing::PrintToString(Transcript());
}

}  // namespace
