// Whole-process figures of the connection manager with simulated phones:
//   1. manager start -> the first 1475 at an attached client, against the
//      floor the protocol's own waits set (the manager's TimerInit, then a
//      comm server start, the port's TimerInit and the identification:
//      measured on the same machine by starting a comm server directly);
//   2. a phone's arrival -> its 1475 at the client (a phone that answers at
//      once: its floor is TimerCheck 200 ms + the port's TimerInit 200 ms +
//      the identification, about 100 ms);
//   3. an idle manager with three phones: CPU share of a core and resident
//      memory over SECONDS.
// Usage: bench_manager [SECONDS] (default 60). Each run has its own session.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/proc_stats.h"
#include "commctrl/comm_server_caller.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "tests/e2e_conman/manager_client.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

constexpr int kRuns = 5;
constexpr int64_t kWaitMs = 60000;

std::string Bin(const std::string& name) { return fltest::BinDir() + "/" + name; }

bool StartPhone(phonesim::SimProcess& phone, const std::string& profile, const std::string& kind) {
  std::string error;
  if (phone.Start(Bin("flphonesim"), {"--profile", profile, "--kind", kind}, &error)) return true;
  std::fprintf(stderr, "flphonesim: %s\n", error.c_str());
  return false;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// A comm server started directly, asked for the port with the manager's
// scan bits: start -> 1475 at its caller.
double DirectFloorMs() {
  fltest::TempHome home;
  phonesim::SimProcess phone;
  if (!StartPhone(phone, "k800i", "usb")) return -1;
  const int64_t t0 = fltest::RealMs();
  commctrl::CommServerCaller server;
  std::string error;
  platform::HWND port_window = 0;
  if (server.Start(10000, &error, Bin("ovCommX")) != 0 ||
      server.AddPort(phone.com(), ovcomm::AddScanBits(ovcomm::ScanSelector::kShortScanToo), 5000,
                     &port_window) != 0)
    return -1;
  if (!server.inbox().WaitFor(ovcomm::WM_ovCommConnectInd, kWaitMs)) return -1;
  const double ms = static_cast<double>(fltest::RealMs() - t0);
  server.Release(port_window, 5000, 5000);
  return ms;
}

// Manager start -> the first 1475 for the phone at a client that attached
// as soon as the manager's window was up.
double ManagerStartMs() {
  fltest::TempHome home;
  phonesim::SimProcess phone;
  if (!StartPhone(phone, "k800i", "usb")) return -1;
  const int64_t t0 = fltest::RealMs();
  fltest::Program manager;
  std::string error;
  if (!manager.Start({Bin("ovConMan")}, &error)) return -1;
  fltest::ManagerClient client;
  if (!client.Attach("bench", kWaitMs, &error)) return -1;
  const auto ind = client.WaitPhone("COM" + std::to_string(phone.com()), kWaitMs);
  if (!ind) return -1;
  const double ms = static_cast<double>(ind->at - t0);
  client.Detach(5000);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  if (!std::getenv("FL_BIN_DIR"))
    setenv("FL_BIN_DIR", platform::process::ExecutableDir().c_str(), 1);

  std::vector<double> floors, starts;
  for (int i = 0; i < kRuns; ++i) {
    floors.push_back(DirectFloorMs());
    starts.push_back(ManagerStartMs());
  }
  if (std::count(floors.begin(), floors.end(), -1.0) +
          std::count(starts.begin(), starts.end(), -1.0) >
      0) {
    std::fprintf(stderr, "a run failed to find the phone\n");
    return 1;
  }
  const double floor_ms = Median(floors) + 100;  // the manager's TimerInit comes first
  std::printf("manager start -> first 1475 at a client: median %.0f ms over %d runs\n",
              Median(starts), kRuns);
  std::printf(
      "  floor (TimerInit 100 ms + server start + port TimerInit 200 ms + identification, "
      "measured directly): %.0f ms; above the floor: %.0f ms\n",
      floor_ms, Median(starts) - floor_ms);

  // Arrival and idle figures in one session with three phones; plain serial
  // ports are searched once switched on.
  fltest::TempHome home;
  common::WriteRegValue(platform::registry::kCurrentUser, ovcomm::kCommServerKey, "SearchOn", "31");
  phonesim::SimProcess usb, serial, bluetooth;
  if (!StartPhone(usb, "k800i", "usb") || !StartPhone(serial, "s65", "serial") ||
      !StartPhone(bluetooth, "motorola", "bluetooth"))
    return 1;
  fltest::Program manager;
  std::string error;
  fltest::ManagerClient client;
  if (!manager.Start({Bin("ovConMan")}, &error) || !client.Attach("bench", kWaitMs, &error)) {
    std::fprintf(stderr, "ovConMan: %s\n", error.c_str());
    return 1;
  }
  for (const auto* phone : {&usb, &serial, &bluetooth}) {
    if (!client.WaitPhone("COM" + std::to_string(phone->com()), kWaitMs)) {
      std::fprintf(stderr, "COM%d was not found\n", phone->com());
      return 1;
    }
  }
  std::vector<double> arrivals;
  for (int i = 0; i < kRuns; ++i) {
    phonesim::SimProcess extra;
    const int64_t t0 = fltest::RealMs();
    if (!StartPhone(extra, "n79", "usb")) return 1;
    const auto ind = client.WaitPhone("COM" + std::to_string(extra.com()), kWaitMs);
    if (!ind) {
      std::fprintf(stderr, "the arrival of COM%d was not reported; the client got:\n", extra.com());
      for (const auto& got : client.indications())
        std::fprintf(stderr, "  %u %s\n", got.msg, got.text.c_str());
      return 1;
    }
    arrivals.push_back(static_cast<double>(ind->at - t0));
    extra.Stop();
    client.WaitIndication(ovcomm::WM_ovCommDisconnectInd, "COM" + std::to_string(extra.com()) + "|",
                          kWaitMs);
    platform::PumpFor(6000);  // past the manager's debounce of a port number
  }
  std::printf(
      "phone arrival (simulator start) -> its 1475 at the client: median %.0f ms over %d "
      "runs\n",
      Median(arrivals), kRuns);

  platform::PumpFor(5000);  // let the probes settle
  const int pid = manager.pid();
  const long long before = flbench::CpuTicks(pid);
  const int64_t t0 = fltest::RealMs();
  while (fltest::RealMs() - t0 < seconds * 1000LL) platform::PumpFor(500);
  const double elapsed = static_cast<double>(fltest::RealMs() - t0) / 1000.0;
  const double cpu = 100.0 * static_cast<double>(flbench::CpuTicks(pid) - before) /
                     static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
  std::printf(
      "idle ovConMan with three phones over %.0f s: CPU %.3f %% of a core (target at most "
      "0.5 %%)\n",
      elapsed, cpu);
  std::printf("resident memory: %lld kB now, %lld kB at most (target at most 15 MB = 15360 kB)\n",
              flbench::StatusKb(pid, "VmRSS"), flbench::StatusKb(pid, "VmHWM"));
  client.Detach(5000);
  return 0;
}
