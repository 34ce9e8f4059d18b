// Whole-process figures of an idle comm server that holds one open port:
// CPU time as a share of one core and resident memory, read from
// /proc/<pid>/stat and /proc/<pid>/status.
//
// The server is started as a caller would start it, the port (a simulated
// phone, no reply delay) is opened by an attached client with a close
// delay of an hour, and then nothing happens except one "AT" every 15 s,
// which keeps the port object from ending after its 20 s quit countdown.
// Usage: bench_idle [SECONDS] (default 60).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/proc_stats.h"
#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/comm_text.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

using flbench::CpuTicks;
using flbench::StatusKb;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  if (!std::getenv("FL_BIN_DIR"))
    setenv("FL_BIN_DIR", platform::process::ExecutableDir().c_str(), 1);
  fltest::TempHome home;
  phonesim::SimProcess phone;
  std::string error;
  if (!phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error)) {
    std::fprintf(stderr, "flphonesim: %s\n", error.c_str());
    return 1;
  }
  commctrl::CommServerCaller server;
  platform::HWND port_window = 0;
  if (server.Start(10000, &error, fltest::BinDir() + "/ovCommX") != 0 ||
      server.AddPort(phone.com(), 0, 5000, &port_window) != 0) {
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
  const long long ticks_before = CpuTicks(pid);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 1; s <= seconds; ++s) {
    platform::PumpUntil(
        [&] { return std::chrono::steady_clock::now() - start >= std::chrono::seconds(s); }, 1100);
    if (s % 15 == 0) client.SendReceive(keep_alive, 5000, &e);
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long ticks = CpuTicks(pid) - ticks_before;
  const double cpu_percent =
      100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;

  std::printf(
      "idle ovCommX with one open port over %.0f s: CPU %.3f %% of a core (target at most 0.3 "
      "%%)\n",
      elapsed, cpu_percent);
  std::printf("resident memory: %lld kB now, %lld kB at most (target at most 12 MB = 12288 kB)\n",
              StatusKb(pid, "VmRSS"), StatusKb(pid, "VmHWM"));
  std::printf("port still open at the end: %s\n",
              client.SendReceive(keep_alive, 5000, &e) == 0 ? "yes" : "no");

  client.Detach();
  server.QuitPort(port_window, 1, 2000);
  server.Close(6000);
  return 0;
}
