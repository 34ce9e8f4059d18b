// Driver of bench/status_window_idle.sh: ovCommX with its status windows
// drawn on the X display named by DISPLAY, one port opened on a simulated
// phone, then idle. Prints the process's CPU share over the measurement.
//
// The server is started as a caller would start it, with the "Show" setting
// on (its main window shown) and the port asked for with the show flag (its
// port window shown); an attached client opens the port with a close delay
// of an hour and sends one "AT" every 15 s, which keeps the port object from
// ending after its 20 s quit countdown, as in bench_idle.
// Usage: status_window_idle [SECONDS] (default 30). Exit status 1 when the
// windows were not drawn or the share is 1 % of a core or more.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/proc_stats.h"
#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/comm_text.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

// Qt's X plugin is loaded once a window was drawn.
bool DrawsOnX(int pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libqxcb") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "status_window_idle: DISPLAY is not set; run it through the script\n");
    return 1;
  }
  if (!std::getenv("FL_BIN_DIR"))
    setenv("FL_BIN_DIR", platform::process::ExecutableDir().c_str(), 1);
  fltest::TempHome home;
  common::WriteRegValue(platform::registry::kCurrentUser, ovcomm::kCommServerKey, "Show", "1");
  phonesim::SimProcess phone;
  std::string error;
  if (!phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error)) {
    std::fprintf(stderr, "flphonesim: %s\n", error.c_str());
    return 1;
  }
  commctrl::CommServerCaller server;
  platform::HWND port_window = 0;
  if (server.Start(10000, &error, fltest::BinDir() + "/ovCommX") != 0 ||
      server.AddPort(phone.com(), ovcomm::kAddShow, 5000, &port_window) != 0) {
    std::fprintf(stderr, "ovCommX: %s\n", error.empty() ? "no port window" : error.c_str());
    return 1;
  }
  commctrl::CommPortClient client;
  platform::LPARAM ignored = 0;
  if (client.Attach(port_window, 5000) != 0 || client.Open(30000) != 0 ||
      client.Request(ovcomm::WM_ovCommSetCloseAfter, 3600, ovcomm::WM_ovCommSetCloseAfterCfm, 5000,
                     &ignored) != 0) {
    std::fprintf(stderr, "cannot open COM%d through ovCommX\n", phone.com());
    return 1;
  }
  const std::u16string keep_alive = commctrl::CommandFromBytes("AT\r");
  commctrl::Exchange e;
  client.SendReceive(keep_alive, 5000, &e);
  platform::PumpFor(3000);  // let the start-up work settle
  const int pid = server.pid();
  if (!DrawsOnX(pid)) {
    std::fprintf(stderr, "ovCommX drew no window on %s\n", std::getenv("DISPLAY"));
    return 1;
  }

  const long long ticks_before = flbench::CpuTicks(pid);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 1; s <= seconds; ++s) {
    platform::PumpUntil(
        [&] { return std::chrono::steady_clock::now() - start >= std::chrono::seconds(s); }, 1100);
    if (s % 15 == 0) client.SendReceive(keep_alive, 5000, &e);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long ticks = flbench::CpuTicks(pid) - ticks_before;
  const double cpu_percent =
      100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
  std::printf(
      "ovCommX with its status windows drawn (Xvfb) and one open port, idle over %.0f s: CPU "
      "%.3f %% of a core (target below 1 %%)\n",
      elapsed, cpu_percent);
  std::printf("resident memory: %lld kB now, %lld kB at most\n", flbench::StatusKb(pid, "VmRSS"),
              flbench::StatusKb(pid, "VmHWM"));

  client.Detach();
  server.QuitPort(port_window, 1, 2000);
  server.Close(6000);
  return cpu_percent < 1.0 ? 0 : 1;
}
