// The connection manager as a user runs it: a real ovConMan finds simulated
// phones through real comm servers, publishes its table to a client, opens
// ports for it, follows phones that come and go, survives crashes of its
// peers and ends by itself when nobody needs it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "tests/e2e_conman/manager_client.h"
#include "tests/support/program.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using fltest::Indication;
using fltest::ManagerClient;

// Generous for a loaded CI machine; waits end as soon as their event comes.
constexpr int64_t kPhoneFoundMs = 60000;
constexpr int64_t kAnswerMs = 20000;

std::string Bin(const std::string& name) { return fltest::BinDir() + "/" + name; }

struct Sim {
  phonesim::SimProcess process;
  std::string com;  // "COMn"
};

// Starts simulators for the given (profile, kind) pairs at once.
void StartSims(std::vector<Sim>& sims,
               const std::vector<std::pair<std::string, std::string>>& list) {
  sims = std::vector<Sim>(list.size());
  std::string error;
  for (size_t i = 0; i < list.size(); ++i) {
    ASSERT_TRUE(sims[i].process.Launch(
        Bin("flphonesim"), {"--profile", list[i].first, "--kind", list[i].second}, &error))
        << error;
  }
  for (Sim& s : sims) {
    ASSERT_TRUE(s.process.WaitReady(&error)) << error;
    s.com = "COM" + std::to_string(s.process.com());
  }
}

bool StartManager(fltest::Program& manager, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv{Bin("ovConMan")};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string error;
  if (!manager.Start(argv, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  return true;
}

// Attaches `client` to the running manager; false (and the test failed)
// when it cannot.
bool Attach(ManagerClient& client, const std::string& name = "e2e") {
  std::string error;
  const bool attached = client.Attach(name, kAnswerMs, &error);
  if (!attached) ADD_FAILURE() << "attach: " << error;
  return attached;
}

std::optional<Indication> WaitConnected(ManagerClient& client, const std::string& com) {
  return client.WaitPhone(com, kPhoneFoundMs);
}

bool WaitNoProcesses(const std::string& home, const std::string& program, int64_t ms) {
  return fltest::WaitFor([&] { return fltest::SessionProcesses(home, program).empty(); }, ms);
}

TEST(ManagerEndToEnd, FindsPhonesOnEveryKindOfPortAndServesAClient) {
  fltest::TempHome home;
  std::vector<Sim> sims;
  StartSims(sims, {{"k800i", "usb"}, {"s65", "serial"}, {"n79", "bluetooth"}});
  // Plain serial ports are searched only when the user switched them on.
  ASSERT_TRUE(common::WriteRegValue(platform::registry::kCurrentUser, ovcomm::kCommServerKey,
                                    "SearchOn", "31"));
  fltest::Program manager;
  ASSERT_TRUE(StartManager(manager));

  ManagerClient client;
  ASSERT_TRUE(Attach(client));

  // The table fills with all three, each at a rate its phone answers at.
  const std::vector<std::vector<int64_t>> rates = {
      {19200, 115200, 921600}, {9600, 19200, 57600, 115200}, {9600, 19200, 115200, 921600}};
  const std::vector<int64_t> kinds = {4, 1, 8};
  std::string k800i_imei;
  for (size_t i = 0; i < sims.size(); ++i) {
    auto ind = WaitConnected(client, sims[i].com);
    ASSERT_TRUE(ind) << "no phone reported on " << sims[i].com << "; manager: " << manager.err();
    EXPECT_NE(std::find(rates[i].begin(), rates[i].end(), ind->device->baudrate), rates[i].end())
        << ind->text;
    EXPECT_EQ(ind->device->flags & 0xFF, kinds[i]) << ind->text;
    if (i == 0) k800i_imei = ind->device->identity;
  }
  ASSERT_FALSE(k800i_imei.empty());

  // The USB phone opened by its IMEI answers through its port window.
  platform::HWND port_window = 0;
  ASSERT_EQ(client.OpenById(k800i_imei, kAnswerMs, &port_window), 0);
  ASSERT_NE(port_window, 0);
  auto answer = client.SendReceive("AT+CGMI", kAnswerMs);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("Sony Ericsson"), std::string::npos) << *answer;

  // A phone that arrives while the manager runs is found without any request.
  phonesim::SimProcess fourth;
  std::string error;
  ASSERT_TRUE(fourth.Start(Bin("flphonesim"), {"--profile", "galaxy", "--kind", "usb"}, &error))
      << error;
  const std::string fourth_com = "COM" + std::to_string(fourth.com());
  EXPECT_TRUE(WaitConnected(client, fourth_com))
      << "the arrival of " << fourth_com << " went unnoticed";

  // A phone that goes away leaves the table with a removal notice.
  const std::string serial_com = sims[1].com;
  sims[1].process.Stop();
  auto removed =
      client.WaitIndication(ovcomm::WM_ovCommDisconnectInd, serial_com + "|", kPhoneFoundMs);
  ASSERT_TRUE(removed) << "no 1476 for " << serial_com;
  EXPECT_EQ(removed->text.rfind(serial_com + "|", 0), 0u) << removed->text;
  EXPECT_NE(removed->text.find("|S65|"), std::string::npos) << removed->text;

  // Nobody left: the manager ends about 10 s after the client detached, and
  // the comm servers end by their own rules.
  ASSERT_TRUE(client.Detach(kAnswerMs));
  const int64_t detached = fltest::RealMs();
  client.Close();
  ASSERT_TRUE(manager.Wait(60000)) << "the manager did not end when idle";
  EXPECT_GE(fltest::RealMs() - detached, 5000) << "it ended before the idle time";
  EXPECT_EQ(manager.exit_code(), 0) << manager.err();
  EXPECT_TRUE(WaitNoProcesses(home.path(), "ovCommX", 90000)) << "comm servers outlived it";
}

TEST(ManagerEndToEnd, RecoversFromACommServerKilledUnderAClient) {
  fltest::TempHome home;
  std::vector<Sim> sims;
  StartSims(sims, {{"k800i", "usb"}});
  fltest::Program manager;
  ASSERT_TRUE(StartManager(manager));
  ManagerClient client;
  ASSERT_TRUE(Attach(client));
  ASSERT_TRUE(WaitConnected(client, sims[0].com));
  platform::HWND port_window = 0;
  ASSERT_EQ(client.OpenPort(sims[0].process.com(), kAnswerMs, &port_window), 0);

  const auto servers = fltest::CommServersOf(home.path());
  ASSERT_EQ(servers.size(), 1u);
  ::kill(servers[0], SIGKILL);
  EXPECT_TRUE(client.WaitIndication(ovcomm::WM_ovCommDisconnectInd, sims[0].com + "|", kAnswerMs))
      << "the client was not told that the port went";

  // The next open starts a new server, and the phone answers again.
  ASSERT_EQ(client.OpenPort(sims[0].process.com(), kPhoneFoundMs, &port_window), 0)
      << "answered by "
      << (port_window == fltest::ManagerWindow() ? "the manager" : "a port window");
  auto answer = client.SendReceive("AT+GMM", kAnswerMs);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("K800i"), std::string::npos) << *answer;
  EXPECT_TRUE(WaitConnected(client, sims[0].com)) << "the table did not recover";
}

TEST(ManagerEndToEnd, EndsWhenItsOnlyClientWasKilled) {
  fltest::TempHome home;
  fltest::Program manager;
  ASSERT_TRUE(StartManager(manager));
  ASSERT_NE(fltest::WaitForManagerWindow(kAnswerMs), 0);

  fltest::Program client;
  ASSERT_TRUE(client.Fork([] {
    ManagerClient c;
    std::string error;
    if (!c.Attach("doomed", kAnswerMs, &error)) return 1;
    std::printf("ATTACHED\n");
    std::fflush(stdout);
    for (;;) platform::PumpFor(1000);
  }));
  ASSERT_TRUE(client.WaitForOutput("ATTACHED"));
  // Alive while the client's window exists ...
  EXPECT_FALSE(manager.Wait(12000)) << "ended with a live client attached";
  client.Kill(SIGKILL);
  // ... and gone about 10 s after it died without detaching.
  EXPECT_TRUE(manager.Wait(60000));
}

TEST(ManagerEndToEnd, ANewManagerAfterAKillRebuildsTheTable) {
  fltest::TempHome home;
  std::vector<Sim> sims;
  StartSims(sims, {{"k800i", "usb"}});
  {
    fltest::Program first;
    ASSERT_TRUE(StartManager(first));
    ManagerClient client;
    ASSERT_TRUE(Attach(client));
    ASSERT_TRUE(WaitConnected(client, sims[0].com));
    first.Kill(SIGKILL);
  }
  // A stale hWndMain and the dead one's lock do not stop the next start.
  fltest::Program second;
  ASSERT_TRUE(StartManager(second));
  ManagerClient client;
  ASSERT_TRUE(Attach(client));
  EXPECT_TRUE(WaitConnected(client, sims[0].com)) << second.err();
  EXPECT_TRUE(second.running());
  EXPECT_LE(fltest::CommServersOf(home.path()).size(), 1u) << "the old comm server was left";
}

TEST(ManagerEndToEnd, SurvivesRandomMessagesAndStillServesAClient) {
  fltest::TempHome home;
  std::vector<Sim> sims;
  StartSims(sims, {{"k800i", "usb"}});
  fltest::Program manager;
  ASSERT_TRUE(StartManager(manager));
  {
    ManagerClient first;
    ASSERT_TRUE(Attach(first));
    ASSERT_TRUE(WaitConnected(first, sims[0].com));
  }
  const platform::HWND main_window = fltest::ManagerWindow();
  ASSERT_NE(main_window, 0);

  // Random protocol messages with random parameters and text references,
  // from a window that exists (so some are answered) and from made-up ones.
  platform::HWND junk =
      platform::CreateWindowHandle("junk", [](auto, auto, auto, auto) { return 0; });
  std::mt19937 random(20261213);
  for (int i = 0; i < 3000; ++i) {
    const uint32_t msg = 1360 + random() % 123;
    if (msg == ovcomm::WM_ovCommQuit) continue;  // a quit is a valid request
    const platform::WPARAM w = random() % 3 == 0 ? junk : static_cast<platform::WPARAM>(random());
    const platform::LPARAM l = static_cast<platform::LPARAM>(random());
    platform::PostMessage(main_window, msg, w, l);
    if (i % 200 == 0) platform::PumpFor(10);
  }
  for (int i = 0; i < 200; ++i)
    platform::PostMessage(main_window, 537, static_cast<platform::WPARAM>(random()),
                          static_cast<platform::LPARAM>(random()));

  // Still there, the phone still listed, and a well-formed client served.
  ManagerClient client;
  ASSERT_TRUE(Attach(client, "well-formed")) << manager.err();
  EXPECT_TRUE(WaitConnected(client, sims[0].com));
  platform::HWND port_window = 0;
  ASSERT_EQ(client.OpenPort(sims[0].process.com(), kAnswerMs, &port_window), 0);
  auto answer = client.SendReceive("AT+GMM", kAnswerMs);
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("K800i"), std::string::npos) << *answer;
  EXPECT_TRUE(manager.running()) << manager.err();
  platform::DestroyWindow(junk);
}

}  // namespace
