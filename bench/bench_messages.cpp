// Posted window messages between two processes: one-way latency and
// sustained throughput. The program forks an echo process before the
// benchmarks start; both live in a private FERNLINK_HOME.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/event_loop.h"
#include "platform/session.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"

using namespace platform;

namespace {

constexpr uint32_t kReady = 1;
constexpr uint32_t kPing = 2;  // echo answers kPong to wParam
constexpr uint32_t kPong = 3;
constexpr uint32_t kStamped = 4;  // lParam = sender's monotonic ns, low 32 bits
constexpr uint32_t kMedian = 5;   // sent: median one-way latency in ns, then reset
constexpr uint32_t kFlood = 6;
constexpr uint32_t kCount = 7;  // sent: kFlood messages so far, then reset
constexpr uint32_t kQuit = 8;

HWND g_self = 0;
HWND g_peer = 0;
int64_t g_pongs = 0;

uint32_t NowNsLow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000000000ull +
                               static_cast<uint64_t>(ts.tv_nsec));
}

// --- the echo process --------------------------------------------------------

std::vector<uint32_t> g_latencies;
int32_t g_flooded = 0;

LRESULT EchoProc(HWND, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kPing:
      PostMessage(wparam, kPong, 0, lparam);
      return 0;
    case kStamped:
      g_latencies.push_back(NowNsLow() - static_cast<uint32_t>(lparam));
      return 0;
    case kMedian: {
      if (g_latencies.empty()) return -1;
      auto mid = g_latencies.begin() + static_cast<long>(g_latencies.size() / 2);
      std::nth_element(g_latencies.begin(), mid, g_latencies.end());
      const LRESULT median = static_cast<LRESULT>(*mid);
      g_latencies.clear();
      return median;
    }
    case kFlood:
      ++g_flooded;
      return 0;
    case kCount: {
      const int32_t n = g_flooded;
      return n;
    }
    case kQuit:
      QuitLoop(0);
      return 0;
    default:
      return 0;
  }
}

[[noreturn]] void RunEcho(HWND parent) {
  const HWND self = CreateWindowHandle("bench echo", &EchoProc);
  if (self == 0 || !PostMessage(parent, kReady, self, 0)) _exit(3);
  g_latencies.reserve(1 << 20);
  _exit(RunLoop());
}

// --- the measuring process ---------------------------------------------------

LRESULT MainProc(HWND, uint32_t msg, WPARAM wparam, LPARAM) {
  if (msg == kReady) g_peer = wparam;
  if (msg == kPong) ++g_pongs;
  return 0;
}

void WaitPong(int64_t expected) {
  while (g_pongs < expected) PumpFor(1000);
}

// Round trip of a post and its answer; one way is about half of it.
void BM_PostRoundTrip(benchmark::State& state) {
  int64_t sent = g_pongs;
  for (auto _ : state) {
    PostMessage(g_peer, kPing, g_self, 0);
    WaitPong(++sent);
  }
}
BENCHMARK(BM_PostRoundTrip)->UseRealTime();

// One-way latency measured by the receiver from the sender's time stamp,
// each post sent to an idle (blocked in poll) receiver.
void BM_PostOneWayLatency(benchmark::State& state) {
  int64_t sent = g_pongs;
  for (auto _ : state) {
    PostMessage(g_peer, kStamped, 0, static_cast<LPARAM>(NowNsLow()));
    PostMessage(g_peer, kPing, g_self, 0);
    WaitPong(++sent);
  }
  const LRESULT median_ns = SendMessage(g_peer, kMedian, 0, 0);
  state.counters["p50_us"] = median_ns / 1000.0;
}
BENCHMARK(BM_PostOneWayLatency)->UseRealTime();

// Sustained posting: a burst of messages, then wait until all were handled.
void BM_PostThroughput(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  int64_t failed = 0;
  int64_t sent = g_pongs;
  const int32_t before = SendMessage(g_peer, kCount, 0, 0);
  for (auto _ : state) {
    for (int i = 0; i < burst; ++i) {
      while (!PostMessage(g_peer, kFlood, 0, i)) ++failed;  // full: try again
    }
    // Posts from one process arrive in order: the answer to this one comes
    // after the whole burst was handled.
    PostMessage(g_peer, kPing, g_self, 0);
    WaitPong(++sent);
  }
  const int64_t handled = SendMessage(g_peer, kCount, 0, 0) - before;
  state.SetItemsProcessed(state.iterations() * burst);
  state.counters["full"] = static_cast<double>(failed);
  state.counters["lost"] = static_cast<double>(state.iterations() * burst - handled);
}
BENCHMARK(BM_PostThroughput)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  fltest::TempHome home;
  g_self = CreateWindowHandle("bench main", &MainProc);
  if (g_self == 0) {
    fprintf(stderr, "cannot create a window in %s\n", home.path().c_str());
    return 1;
  }
  const pid_t child = fork();
  if (child == 0) RunEcho(g_self);
  if (!PumpUntil([] { return g_peer != 0; }, 10000)) {
    fprintf(stderr, "echo process did not start\n");
    kill(child, SIGKILL);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PostMessage(g_peer, kQuit, 0, 0);
  waitpid(child, nullptr, 0);
  return 0;
}
