// flcomm's manager commands and the comm control as client programs use
// them: real flcomm, ovConMan, ovCommX and flphonesim processes on a
// private session per test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "common/process_subs.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tests/e2e_conman/built_manager.h"
#include "tests/support/program.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using commctrl::CommResult;

// A phone found at the probe of its first rate is listed within a few
// seconds; the deadline leaves room for a loaded machine.
constexpr int64_t kListedMs = 60000;

// Runs the given program (the built flcomm unless a test passes a copy from elsewhere) with
// `args`, waiting up to 120 s, and hands back the whole result so callers can check status,
// standard output and standard error.
fltest::ProgramResult Flcomm(const std::vector<std::string>& args,
                             const std::string& program = fltest::BinDir() + "/flcomm") {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return fltest::RunProgram(argv, 120000);
}

class FlcommManagerTest : public ::testing::Test {
 protected:
  // Each test has its own home and so its own session; killing every flcomm, ovConMan and ovCommX
  // found there ends whatever a failed or unfinished test started, so those processes do not
  // outlive it.
  void TearDown() override {
    // Whatever the test left running in its session goes with it.
    for (const char* program : {"flcomm", "ovConMan", "ovCommX"}) {
      for (const pid_t pid : fltest::SessionProcesses(home.path(), program)) kill(pid, SIGKILL);
    }
  }

  // The phone always uses the k800i profile; only its COM number and port kind ("usb" or "serial"
  // in these tests) vary.
  void StartPhone(int com, const std::string& kind) {
    std::string error;
    ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim",
                            {"--profile", "k800i", "--com", std::to_string(com), "--kind", kind},
                            &error))
        << error;
  }

  // Runs flcomm list until a line of it holds `text`; that line.
  std::string WaitListed(const std::string& text) {
    // `line` lives outside the lambda so the matching line is still there after WaitFor returns;
    // it is cleared after each miss, so a deadline passed without a match leaves it empty, which
    // callers test.
    std::string line;
    fltest::WaitFor(
        [&] {
          // Each poll is a full flcomm list run, so the first poll may be the one that starts the
          // manager.
          const fltest::ProgramResult r = Flcomm({"list"});
          std::stringstream lines(r.out);
          while (std::getline(lines, line)) {
            if (line.find(text) != std::string::npos) return true;
          }
          line.clear();
          return false;
        },
        kListedMs);
    return line;
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
};

TEST_F(FlcommManagerTest, ListStartsTheManagerAndShowsASimulatedPhone) {
  StartPhone(5, "usb");
  const std::string line = WaitListed("COM5|Sony Ericsson|");
  ASSERT_FALSE(line.empty()) << "the phone never appeared in the table";
  const auto d = ovcomm::ParseDeviceString(line);
  ASSERT_TRUE(d.has_value()) << line;
  EXPECT_EQ(d->manufacturer, "Sony Ericsson");
  EXPECT_EQ(d->model, "K800i");
  EXPECT_EQ(d->identity.size(), 15u);
  // Only the low byte of the flags is compared; 4 is the value the probe tests also expect for a
  // USB-kind k800i, and the upper bits are left unchecked.
  EXPECT_EQ(d->flags & 0xFF, 4) << "a USB-kind port";
  EXPECT_GT(d->baudrate, 0);
  // Several list runs have happened by now; exactly one ovConMan means later runs reached the
  // running manager instead of starting another.
  EXPECT_EQ(fltest::SessionProcesses(home.path(), "ovConMan").size(), 1u)
      << "one manager, started once";

  // The identity taken from the table line is spliced into the expected JSON prefix, so the two
  // output forms must report the same id; only the text up to "flags": is fixed.
  const fltest::ProgramResult json = Flcomm({"list", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_NE(json.out.find("{\"port\":\"COM5\",\"manufacturer\":\"Sony Ericsson\",\"model\":"
                          "\"K800i\",\"id\":\"" +
                          d->identity + "\",\"flags\":"),
            std::string::npos)
      << json.out;

  const fltest::ProgramResult quit = Flcomm({"quit"});
  EXPECT_EQ(quit.exit_code, 0) << quit.err;
  EXPECT_NE(quit.out.find("the connection manager ended"), std::string::npos) << quit.out;
  EXPECT_TRUE(fltest::SessionProcesses(home.path(), "ovConMan").empty());
  // A second quit with no manager running still exits 0, and the check after it shows quit never
  // starts a manager just to end it.
  const fltest::ProgramResult again = Flcomm({"quit"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("no connection manager runs"), std::string::npos) << again.out;
  EXPECT_TRUE(fltest::SessionProcesses(home.path(), "ovConMan").empty()) << "quit starts none";
}

TEST_F(FlcommManagerTest, SendByIdAndByPortAnswers) {
  StartPhone(5, "usb");
  const std::string line = WaitListed("COM5|Sony Ericsson");
  const auto d = ovcomm::ParseDeviceString(line);
  ASSERT_TRUE(d.has_value()) << "the phone never appeared: " << line;

  const fltest::ProgramResult by_id = Flcomm({"send", "--id", d->identity, "AT+CGMI", "AT+CGMM"});
  EXPECT_EQ(by_id.exit_code, 0) << by_id.err;
  EXPECT_NE(by_id.out.find("Sony Ericsson\nOK\n"), std::string::npos) << by_id.out;
  EXPECT_NE(by_id.out.find("AT+CGMM\nAAD-3022031-BV\nOK\n"), std::string::npos) << by_id.out;

  // The port is given by its number alone, "5", not as "COM5".
  const fltest::ProgramResult by_port = Flcomm({"send", "--port", "5", "AT+CGMI"});
  EXPECT_EQ(by_port.exit_code, 0) << by_port.err;
  EXPECT_NE(by_port.out.find("Sony Ericsson\nOK\n"), std::string::npos) << by_port.out;

  // An id the manager has not listed fails with status 1, and the error says both that the phone
  // cannot be opened and that the manager does not know it yet.
  const fltest::ProgramResult unknown = Flcomm({"send", "--id", "000000000000000", "AT"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("cannot open the phone 000000000000000"), std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.err.find("not known to the connection manager yet"), std::string::npos)
      << unknown.err;
}

// The first command of a session starts the manager, which has not looked at
// the ports yet: the phone is looked for, not called unknown at once.
TEST_F(FlcommManagerTest, SendByIdAsTheFirstCommandWaitsForTheManagerToFindThePhone) {
  StartPhone(5, "usb");
  // No WaitListed first: the id is the same 15 digits the k800i profile gives to AT+CGSN in the
  // flcomm send tests, and send must wait for the fresh manager to find the phone.
  const fltest::ProgramResult by_id = Flcomm({"send", "--id", "351234567890123", "AT+CGMI"});
  EXPECT_EQ(by_id.exit_code, 0) << by_id.err;
  EXPECT_NE(by_id.out.find("Sony Ericsson\nOK\n"), std::string::npos) << by_id.out;
}

TEST_F(FlcommManagerTest, WatchPrintsTheConnectAndTheDisconnectUntilInterrupted) {
  fltest::Program watch;
  std::string error;
  ASSERT_TRUE(watch.Start({fltest::BinDir() + "/flcomm", "watch", "--json"}, &error)) << error;
  // The phone is started only after the attached line, so the connected event must come from a
  // device appearing while watch is already listening.
  ASSERT_TRUE(watch.WaitForOutput("{\"event\":\"attached\",\"message\":1445}\n")) << watch.err();
  StartPhone(6, "serial");
  EXPECT_TRUE(
      watch.WaitForOutput("{\"event\":\"connected\",\"message\":1475,\"device\":{\"port\":"
                          "\"COM6\",\"manufacturer\":\"Sony Ericsson\",\"model\":\"K800i\"",
                          kListedMs))
      << watch.out() << watch.err();
  // Stopping the simulator removes the phone; watch must then print a disconnected event for COM6.
  EXPECT_EQ(phone.Stop(), 0);
  EXPECT_TRUE(
      watch.WaitForOutput("{\"event\":\"disconnected\",\"message\":1476,\"device\":{"
                          "\"port\":\"COM6\",\"manufacturer\":\"Sony Ericsson\"",
                          kListedMs))
      << watch.out() << watch.err();
  // SIGINT must end watch with exit code 0 and no terminating signal, so watch handles the signal
  // itself and exits normally.
  watch.Kill(SIGINT);
  ASSERT_TRUE(watch.Wait());
  EXPECT_EQ(watch.term_signal(), 0) << "SIGINT ends it cleanly";
  EXPECT_EQ(watch.exit_code(), 0) << watch.err();
  // Detached: the manager, left without clients, ends by its idle rule.
  EXPECT_TRUE(fltest::WaitFor(
      [&] { return fltest::SessionProcesses(home.path(), "ovConMan").empty(); }, kListedMs));
}

TEST_F(FlcommManagerTest, AManagerThatCannotBeStartedIsNamedWithWhatToDo) {
  // A flcomm without ovConMan beside it.
  const std::string folder = home.path() + "/alone";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string copy = folder + "/flcomm";
  // The copy sits in a folder holding nothing else, so each manager command that looks for
  // ovConMan in flcomm's own folder finds none there.
  std::filesystem::copy_file(fltest::BinDir() + "/flcomm", copy);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list"}, {"watch"}, {"show"}, {"send", "--port", "5", "AT"}}) {
    const fltest::ProgramResult r = Flcomm(args, copy);
    // Every manager command, send --port included, fails with status 1, names the folder searched
    // and writes nothing to standard output.
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_NE(
        r.err.find("cannot reach the connection manager: ovConMan was not found in " + folder),
        std::string::npos)
        << args[0] << ": " << r.err;
    EXPECT_EQ(r.out, "") << args[0];
  }
}

// The comm control in this process, as a client program links it.
class CommControlE2eTest : public FlcommManagerTest {
 protected:
  bool PumpUntil(const std::function<bool()>& done, int64_t ms = kListedMs) {
    // Runs this process's event loop until `done` holds or `ms` passes, so CommControl callbacks
    // such as PortClosed are delivered during the wait.
    return platform::PumpUntil(done, ms);
  }
  // Connect, retried while the manager or the server is not ready for it.
  CommResult ConnectSoon() {
    // Stays kTimeout only if no attempt ran; otherwise it holds kOk or the result of the last
    // failed Connect, and each failure pumps 500 ms before the next try.
    CommResult r = CommResult::kTimeout;
    PumpUntil([&] {
      r = control.Connect();
      if (r == CommResult::kOk) return true;
      platform::PumpFor(500);
      return false;
    });
    return r;
  }

  commctrl::CommControl control{fltest::BuiltManagerControlOptions("e2e client")};
};

TEST_F(CommControlE2eTest, AKilledCommServerEndsTheLinkAndTheNextConnectWorks) {
  int port_closed = 0;
  control.PortClosed = [&] { ++port_closed; };
  StartPhone(5, "usb");
  ASSERT_EQ(control.StartClient(), CommResult::kOk) << control.last_error();
  // The table must start with the COM5 line; the port is selected only once the manager lists it.
  ASSERT_TRUE(PumpUntil([&] { return control.phones().Text().find("COM5|Sony") == 0; }))
      << control.phones().Text();

  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(ConnectSoon(), CommResult::kOk) << control.last_error();
  std::string answer;
  ASSERT_EQ(control.SendAndReceive("AT+CGMI", &answer), CommResult::kOk) << control.last_error();
  EXPECT_NE(answer.find("Sony Ericsson"), std::string::npos) << answer;

  const std::vector<pid_t> servers = fltest::SessionProcesses(home.path(), "ovCommX");
  ASSERT_EQ(servers.size(), 1u);
  // Exactly one comm server must exist; SIGKILL gives it no chance to say goodbye, so the client
  // has to notice the link ending by itself.
  ASSERT_EQ(kill(servers[0], SIGKILL), 0);
  EXPECT_TRUE(PumpUntil([&] { return port_closed > 0; })) << "no PortClosed";
  // PumpUntil stops at the first PortClosed; checking for exactly 1 shows the loss is reported
  // once.
  EXPECT_EQ(port_closed, 1);
  EXPECT_FALSE(control.connected());

  // Retried because the replacement server may not be ready at once.
  ASSERT_EQ(ConnectSoon(), CommResult::kOk) << control.last_error();
  ASSERT_EQ(control.SendAndReceive("AT+CGMM", &answer), CommResult::kOk) << control.last_error();
  EXPECT_NE(answer.find("AAD-3022031-BV"), std::string::npos) << answer;
  const std::vector<pid_t> now = fltest::SessionProcesses(home.path(), "ovCommX");
  ASSERT_EQ(now.size(), 1u);
  // A different pid shows the reconnect started a new server rather than reaching the killed one.
  EXPECT_NE(now[0], servers[0]) << "a new comm server serves the port";
  // Detaches this client before TearDown kills what is left in the session.
  control.StopClient();
}

}  // namespace
