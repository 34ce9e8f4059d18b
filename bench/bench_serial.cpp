// "AT" CR to the final "OK" through CommWrite/CommRead against a flphonesim
// child process answering without delay, on a pseudo-terminal at 921600.
// Reports the median and the 99th percentile of the round trip.
// Also: one CommOpen and CommClose of a pseudo-terminal, lock file and
// settings given back included (what every connection check pays).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/regedit.h"
#include "commserver/modcomm.h"
#include "platform/com_name.h"
#include "platform/pty.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

void BM_AtRoundTrip(benchmark::State& state) {
  fltest::TempHome home;
  phonesim::SimProcess sim;
  std::string error;
  // The simulated phone runs as a child process with the k800i profile.
  if (!sim.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  // sim.com() gives the port number under which the simulator's terminal is reached.
  const int16_t port = static_cast<int16_t>(sim.com());
  if (commserver::CommOpen(port, platform::ComName(port), "baud=921600 parity=N data=8 stop=1",
                           false, true) != 0) {
    state.SkipWithError("CommOpen failed");
    return;
  }
  std::vector<double> micros;
  std::string answer, part;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    commserver::CommWrite(port, "AT\r");
    answer.clear();
    // Reads until "OK\r\n" appears anywhere in the gathered answer. A read of nothing waits for
    // data instead of spinning.
    while (answer.find("OK\r\n") == std::string::npos) {
      if (commserver::CommRead(port, &part) < 0) {
        state.SkipWithError("CommRead failed");
        // On a read error the loop stops, but the iteration's time is still recorded below.
        break;
      }
      if (part.empty()) {
        commserver::CommWaitForData(port, 5);
      } else {
        answer += part;
      }
    }
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  commserver::CommClose(port, true);
  sim.Stop();
  // No samples means nothing to report.
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  // The samples are sorted. With the fixed 5000 iterations, the median is index 2500 and the 99th
  // percentile is index 4950.
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
// A fixed iteration count gives both percentiles the same sample size on every run.
BENCHMARK(BM_AtRoundTrip)->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_OpenClose(benchmark::State& state) {
  fltest::TempHome home;
  platform::Pty pty;
  if (platform::OpenPty(&pty) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  constexpr int16_t kPort = 40;
  // Maps "COM40" to the pseudo-terminal's slave path, so that CommOpen of port 40 by that name
  // opens it.
  common::WriteRegValue(common::kHkeyLocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices", "COM40",
                        pty.slave_path);
  for (auto _ : state) {
    if (commserver::CommOpen(kPort, "COM40", "baud=921600 parity=N data=8 stop=1", false, true) !=
        0) {
      state.SkipWithError("CommOpen failed");
      break;
    }
    // Each iteration pairs an open with a close, so the next open starts from a released port.
    commserver::CommClose(kPort, false);
  }
  platform::ClosePty(&pty);
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
