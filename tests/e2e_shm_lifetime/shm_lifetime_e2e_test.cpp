// Shared memory and runtime files over a long session: clients that attach
// and detach a thousand times, and servers and clients killed fifty times,
// leave no more objects behind than there were at the start.
//
// Both tests run the real ovCommX against a simulated K800i. The attach and
// detach cycles are real message exchanges of a client window of this
// process with the server's port window (every hundredth client also opens
// the port and sends "AT"); the kill cycles start a server and a separate
// client program, and kill both with SIGKILL while they hold their mappings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/comm_text.h"
#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "tests/e2e_shm_lifetime/shm_client.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;

constexpr int kAttachCycles = 1000;
constexpr int kKillCycles = 50;
constexpr int64_t kWait = 10000;

// What the session keeps: its shared-memory objects, and the entries of its
// runtime folder (message sockets, the window table).
struct Census {
  int objects = 0;
  std::vector<std::string> runtime;
};

Census Count() {
  Census c;
  c.objects = platform::shm::CountSessionObjects();
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(platform::RuntimeDir(), ec)) {
    c.runtime.push_back(entry.path().filename().string());
  }
  std::sort(c.runtime.begin(), c.runtime.end());
  return c;
}

std::string Show(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

// Pumps until the port window has handled everything posted to it before.
bool Settle(platform::HWND port_window) {
  commctrl::Inbox probe;
  if (!probe.Open("lifetime probe")) return false;
  if (!platform::PostMessage(port_window, WM_ovCommPing, probe.hwnd(), 0)) return false;
  return probe.WaitFor(WM_ovCommPingCfm, kWait).has_value();
}

bool WaitUntilGone(int32_t pid) {
  return platform::PumpUntil([pid] { return !platform::process::IsAlive(pid); }, kWait);
}

class ShmLifetimeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error))
        << error;
    ASSERT_TRUE(inbox.Open("lifetime test"));
  }

  // Ends the server the normal way, soon: the port object quits (mode 2),
  // then the caller window goes and the server's watchdog ends it.
  static bool EndServer(commctrl::CommServerCaller& server, platform::HWND port_window) {
    return server.QuitPort(port_window, 2, kWait) == 0 && server.Close(30000);
  }

  // Starts a server with the phone's port; *port_window gets its window.
  void StartServer(commctrl::CommServerCaller& server, platform::HWND* port_window) {
    std::string error;
    ASSERT_EQ(server.Start(kWait, &error), 0) << error;
    ASSERT_EQ(server.AddPort(phone.com(), 0, kWait, port_window), 0);
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
  commctrl::Inbox inbox;
};

TEST_F(ShmLifetimeE2E, AThousandAttachAndDetachCyclesLeaveNothingBehind) {
  const Census start = Count();
  commctrl::CommServerCaller server;
  platform::HWND port_window = 0;
  StartServer(server, &port_window);
  ASSERT_TRUE(Settle(port_window));
  const Census serving = Count();  // the server's own mappings ("ovCommMain")

  int most = 0;
  for (int i = 0; i < kAttachCycles; ++i) {
    commctrl::CommPortClient client;
    ASSERT_EQ(client.Attach(port_window, kWait), 0) << "cycle " << i;
    if (i % 100 == 0) {
      ASSERT_EQ(client.Open(30000), 0) << "cycle " << i;
      commctrl::Exchange exchange;
      ASSERT_EQ(client.SendReceive(commctrl::CommandFromBytes("AT\r"), kWait, &exchange), 0)
          << "cycle " << i;
      EXPECT_TRUE(exchange.answered());
    }
    most = std::max(most, platform::shm::CountSessionObjects());
    client.Detach();
  }
  ASSERT_TRUE(Settle(port_window));
  const Census after_cycles = Count();
  ASSERT_TRUE(EndServer(server, port_window)) << "the server did not end";
  const Census end = Count();

  std::printf(
      "attach/detach: %d cycles; shared-memory objects %d at the start, %d while "
      "serving, at most %d during the cycles, %d after them, %d after the server "
      "ended; runtime entries %zu at the start, %zu at the end\n",
      kAttachCycles, start.objects, serving.objects, most, after_cycles.objects, end.objects,
      start.runtime.size(), end.runtime.size());
  EXPECT_LE(most, serving.objects + 2) << "one client's two mappings at a time";
  EXPECT_EQ(after_cycles.objects, serving.objects);
  EXPECT_LE(end.objects, start.objects);
  EXPECT_LE(end.runtime.size(), start.runtime.size())
      << "start: " << Show(start.runtime) << "\nend: " << Show(end.runtime);
}

// A client program, killed on destruction if it still runs.
class ClientProgram {
 public:
  ~ClientProgram() { Kill(); }
  bool Start(platform::HWND port_window, platform::HWND test_window) {
    const std::string program = fltest::BinDir() + "/fl_shm_client";
    const std::string a1 = std::to_string(port_window);
    const std::string a2 = std::to_string(test_window);
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), a1.c_str(), a2.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid_ > 0;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(ShmLifetimeE2E, FiftyKilledServersAndClientsLeaveNothingBehind) {
  const Census start = Count();
  int most = 0;
  for (int i = 0; i < kKillCycles; ++i) {
    commctrl::CommServerCaller server;
    platform::HWND port_window = 0;
    StartServer(server, &port_window);
    ClientProgram client;
    ASSERT_TRUE(client.Start(port_window, inbox.hwnd()));
    ASSERT_TRUE(inbox.WaitFor(fltest::kShmClientReady, kWait).has_value())
        << "cycle " << i << ": the client program did not attach";
    // The server sweeps what the last cycle's killed programs left, so only
    // this cycle's mappings are here: "ovCommMain" and the client's two.
    const int now = platform::shm::CountSessionObjects();
    most = std::max(most, now);
    EXPECT_GE(now, 3) << "cycle " << i;
    EXPECT_LE(now, 3) << "cycle " << i;
    client.Kill();
    const int32_t pid = server.pid();
    ASSERT_TRUE(platform::process::Kill(pid));
    ASSERT_TRUE(WaitUntilGone(pid)) << "cycle " << i;
  }
  // One more server that ends normally: its start sweeps the last killed
  // pair's remains, and it takes its own mappings with it.
  {
    commctrl::CommServerCaller server;
    platform::HWND port_window = 0;
    StartServer(server, &port_window);
    ASSERT_TRUE(EndServer(server, port_window)) << "the server did not end";
  }
  const Census end = Count();
  std::printf(
      "kill -9: %d cycles of server and client; shared-memory objects %d at the start, "
      "at most %d during the cycles, %d at the end; runtime entries %zu at the start, "
      "%zu at the end\n",
      kKillCycles, start.objects, most, end.objects, start.runtime.size(), end.runtime.size());
  EXPECT_LE(end.objects, start.objects);
  EXPECT_LE(end.runtime.size(), start.runtime.size())
      << "start: " << Show(start.runtime) << "\nend: " << Show(end.runtime);
}

}  // namespace
