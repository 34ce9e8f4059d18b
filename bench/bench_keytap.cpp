// The keypad's key press against its floor, in one run against real
// processes: this process holds the comm control and the keypad's core,
// ovConMan and ovCommX are started by the control, flphonesim is a K800i
// answering without delay.
//   floor: a plain "AT" round trip through the same control, manager and
//          comm server path, on the link the keypad made;
//   key:   FormRemote::SendKeyToPhone of the left key (AT+CKPD="<") and of
//          key 1 (AT*EKSE=49), from the call until the phone's answer is
//          back and the call returns.
// The simulator's transcript has no timestamps, so the answer's arrival is
// the end of a press. Floor and presses alternate within each iteration, so
// a busy machine weighs on both alike. Reported as counters: the p50s in µs,
// each key's distance from the floor, the spread and the means.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "common/process_subs.h"
#include "keytap/comm_control_link.h"
#include "keytap/form_remote.h"
#include "keytap/key_table.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tests/e2e_conman/built_manager.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Room for a loaded machine: the manager's scan and the server's probe.
constexpr int64_t kLinkedMs = 90000;
// Between tries of the connect key while the port is not ready yet.
constexpr int64_t kRetryConnectMs = 2000;
// The longest random pause before a measurement: beyond the queue's period
// and the settle time after an answer.
constexpr int64_t kMaxGapMs = 20;
constexpr uint32_t kSeed = 14;

// The p-th percentile (0..100) of the samples.
double Percentile(std::vector<double> v, size_t p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * p / 100)];
}

double Mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// One session: the simulated phone, the control, the keypad linked to it.
class Session {
  fltest::TempHome home_;  // first member: made first, removed last

 public:
  std::string error;

  Session()
      : control_(fltest::BuiltManagerControlOptions("Fernlink Keytap")),
        link_(control_),
        form_(link_) {}
  ~Session() {
    form_.Close(false);
    control_.StopClient();
    for (const char* program : {"ovConMan", "ovCommX"}) {
      for (const pid_t pid : fltest::SessionProcesses(home_.path(), program)) kill(pid, SIGKILL);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the phone and waits until the keypad has linked and prepared it.
  bool Link() {
    if (!phone_.Start(fltest::BinDir() + "/flphonesim",
                      {"--profile", "k800i", "--com", "5", "--kind", "usb"}, &error)) {
      return false;
    }
    keytap::FormRemote& form = form_;
    control_.PhoneList = [&form](const std::string& s) { form.OnPhoneList(s); };
    control_.PhoneConnected = [&form](const std::string& s) { form.OnPhoneConnected(s); };
    control_.PhoneDisconnected = [&form](const std::string& s) { form.OnPhoneDisconnected(s); };
    control_.PortClosed = [&form] { form.OnPortClosed(); };
    form_.Load();
    form_.SetVisible(true);
    int64_t last_try = platform::TickCount();
    const bool linked = platform::PumpUntil(
        [&] {
          if (form_.link_state() == keytap::LinkState::kConnected && !form_.KeyList().empty()) {
            return true;
          }
          if (form_.link_state() == keytap::LinkState::kIdle && !form_.picker().items().empty() &&
              platform::TickCount() - last_try > kRetryConnectMs) {
            last_try = platform::TickCount();
            form_.SendKeyToPhone(keytap::kKeyConnectOnly, true);
          }
          return false;
        },
        kLinkedMs);
    if (!linked) {
      error = "the keypad never linked to the simulated K800i (" + control_.last_error() +
              "); check that ovConMan, ovCommX and flphonesim are built next to this program";
    }
    return linked;
  }

  // The floor: "AT" through the control on the keypad's link, in µs; <0 on failure.
  double FloorUs() {
    std::string answer;
    const auto start = Clock::now();
    const int32_t r = link_.SendAndReceive("AT", &answer);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return r < 0 || answer.find("OK") == std::string::npos ? -1 : us;
  }

  // A key press until its command is answered, in µs; <0 when the link dropped.
  double KeyUs(int32_t key) {
    const auto start = Clock::now();
    form_.SendKeyToPhone(key, true);
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    return form_.link_state() == keytap::LinkState::kConnected ? us : -1;
  }

 private:
  phonesim::SimProcess phone_;
  commctrl::CommControl control_;
  keytap::CommControlLink link_;
  keytap::FormRemote form_;
};

void BM_KeyPressAgainstFloor(benchmark::State& state) {
  auto session = std::make_unique<Session>();
  if (!session->Link()) {
    state.SkipWithError(session->error.c_str());
    return;
  }
  std::vector<double> floor_us, ckpd_us, ekse_us;
  // A random pause before each measurement: the comm server's queue runs on
  // a timer, and back-to-back commands would lock each kind of command to
  // one phase of it (one of its two modes of round trip).
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int64_t> gap_ms(0, kMaxGapMs);
  const auto gap = [&] {
    state.PauseTiming();
    platform::PumpFor(gap_ms(random));  // timers and events due run here, unmeasured
    state.ResumeTiming();
  };
  for (auto _ : state) {
    gap();
    const double f = session->FloorUs();
    gap();
    const double left = session->KeyUs(keytap::kKeyLeft);
    gap();
    const double one = session->KeyUs('1');
    if (f < 0 || left < 0 || one < 0) {
      state.SkipWithError("the phone stopped answering during the run");
      break;
    }
    floor_us.push_back(f);
    ckpd_us.push_back(left);
    ekse_us.push_back(one);
  }
  const double floor_p50 = Percentile(floor_us, 50);
  const double ckpd_p50 = Percentile(ckpd_us, 50);
  const double ekse_p50 = Percentile(ekse_us, 50);
  state.counters["floor_p50_us"] = floor_p50;
  state.counters["ckpd_p50_us"] = ckpd_p50;
  state.counters["ckpd_minus_floor_us"] = ckpd_p50 - floor_p50;
  state.counters["ekse_p50_us"] = ekse_p50;
  state.counters["ekse_minus_floor_us"] = ekse_p50 - floor_p50;
  // The spread: the comm server's queue works on a timer, so single round
  // trips vary by its period.
  state.counters["floor_p10_us"] = Percentile(floor_us, 10);
  state.counters["floor_p90_us"] = Percentile(floor_us, 90);
  state.counters["ckpd_p10_us"] = Percentile(ckpd_us, 10);
  state.counters["ckpd_p90_us"] = Percentile(ckpd_us, 90);
  state.counters["floor_mean_us"] = Mean(floor_us);
  state.counters["ckpd_mean_us"] = Mean(ckpd_us);
  std::printf(
      "floor p50 %.0f us, AT+CKPD key p50 %.0f us (%+.0f us), AT*EKSE key p50 %.0f us "
      "(%+.0f us); target: within 2000 us of the floor\n",
      floor_p50, ckpd_p50, ckpd_p50 - floor_p50, ekse_p50, ekse_p50 - floor_p50);
}
BENCHMARK(BM_KeyPressAgainstFloor)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
