// A command's round trip through the comm server: this process is the
// caller and client window, ovCommX a child process, flphonesim a K800i
// answering without delay. Reported beside the floor measured in the same
// run: the direct CommWrite/CommRead round trip plus the 10-ms queue delay
// and the 5-ms settle after an answer. A second benchmark runs two clients
// at once through one port and reports commands per second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "commserver/modcomm.h"
#include "platform/com_name.h"
#include "platform/event_loop.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;
using Clock = std::chrono::steady_clock;

// Sorts a copy and takes the element at size/2, so an even count gives the upper of the two middle
// values: {4, 1, 3, 2} gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The direct driver round trip of "AT" CR on the open port, in µs.
double DirectRoundTripMedian(int16_t port, int n) {
  std::vector<double> micros;
  std::string answer, part;
  for (int i = 0; i < n; ++i) {
    const auto start = Clock::now();
    commserver::CommWrite(port, "AT\r");
    answer.clear();
    // The answer can arrive in pieces, so the pieces are joined and the search runs on the whole
    // text until "OK\r\n" appears. A read error ends the whole measurement with 0 as its result.
    while (answer.find("OK\r\n") == std::string::npos) {
      if (commserver::CommRead(port, &part) < 0) return 0;
      if (part.empty())
        commserver::CommWaitForData(port, 5);
      else
        answer += part;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(micros);
}

// One attached client. Its window counts each WM_ovCommReceiveCfm in answers, and `in` is the
// channel that a command text is written to before its reference is posted.
struct Client {
  platform::HWND hwnd = 0;
  int answers = 0;
  common::cMemMappedFile in;
};

class Setup {
  fltest::TempHome home_;  // first member: made first, removed last

 public:
  bool ok = false;
  std::string error;
  platform::HWND port_window = 0;
  double floor_us = 0;
  Client clients[2];

  // Each failed step returns early and leaves ok false, with error naming the step. The direct
  // floor is measured first, and the port is closed again, so the comm server can open the same
  // port afterwards.
  Setup() {
    if (!sim_.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error)) return;
    const auto port = static_cast<int16_t>(sim_.com());
    if (commserver::CommOpen(port, platform::ComName(port), "baud=921600 parity=N data=8 stop=1",
                             false, true) != 0) {
      fail("CommOpen failed");
      return;
    }
    // The median of 300 direct round trips, plus 15000 µs for the queue delay and the settle after
    // an answer.
    floor_us = DirectRoundTripMedian(port, 300) + 15000;
    commserver::CommClose(port, true);

    // The caller window keeps only the last message and its wParam. WaitFor compares against that
    // message, and the replies carry window handles in wParam.
    caller_ = platform::CreateWindowHandle(
        "bench caller",
        [this](platform::HWND, uint32_t msg, platform::WPARAM wp, platform::LPARAM lp) {
          last_msg_ = msg;
          last_wparam_ = wp;
          (void)lp;
          return 0;
        });
    for (Client& c : clients) {
      c.hwnd = platform::CreateWindowHandle(
          "bench client", [&c](platform::HWND, uint32_t msg, platform::WPARAM, platform::LPARAM) {
            if (msg == WM_ovCommReceiveCfm) ++c.answers;
            return 0;
          });
      // The inbound channel is named from the client's window handle, so the server can open the
      // same mapped file from the handle alone.
      c.in.FileMapName = ClientInChannel(c.hwnd);
      c.in.filesize = static_cast<int32_t>(kChannelSize);
    }
    // The child runs ovCommX with the caller's window handle as its argument. If exec fails, it
    // exits with 127, and the parent then times out waiting for the ready message.
    server_ = fork();
    if (server_ == 0) {
      const std::string program = fltest::BinDir() + "/ovCommX";
      const std::string arg = std::to_string(caller_);
      execl(program.c_str(), program.c_str(), arg.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (!WaitFor(WM_ovCommServerReady, 10000)) {
      fail("no 1364 from ovCommX");
      return;
    }
    const platform::HWND main_window = last_wparam_;
    // lParam packs the COM number with the scan bits. The confirmation's wParam then gives the
    // port window.
    platform::PostMessage(
        main_window, WM_ovCommAddInstance, caller_,
        static_cast<int32_t>(static_cast<uint32_t>(sim_.com()) |
                             ovcomm::AddScanBits(ovcomm::ScanSelector::kShortScan)));
    if (!WaitFor(WM_ovCommAddInstanceCfm, 5000)) {
      fail("no 1362");
      return;
    }
    port_window = last_wparam_;
    if (!WaitFor(WM_ovCommConnectInd, 30000)) {
      fail("no 1475");
      return;
    }
    for (Client& c : clients) platform::PostMessage(port_window, WM_ovCommAttach, c.hwnd, 0);
    platform::PostMessage(port_window, WM_ovCommSetCloseAfter, caller_, 3600);
    // The predicate never holds, so this pumps for a full 100 ms. During that time the attach and
    // close-after posts are handled before anything is measured.
    platform::PumpUntil([] { return false; }, 100);
    ok = true;
  }
  ~Setup() {
    // server_ is positive only in the parent after a fork, so only a started server is killed and
    // reaped.
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    sim_.Stop();
  }

  void Post(Client& c) {
    // The text goes into the client's channel first. The post then carries only its position and
    // length, packed into one reference.
    c.in.MemWrite(std::string("AT\r"));
    platform::PostMessage(port_window, WM_ovCommSendReceive, c.hwnd,
                          *PackTextRef(static_cast<uint32_t>(c.in.LastWritePos()),
                                       static_cast<uint32_t>(c.in.LastWriteLength())));
  }

 private:
  void fail(const char* why) { error = why; }
  // last_msg_ is cleared first, so a message with the same id that arrived earlier does not end
  // the wait.
  bool WaitFor(uint32_t msg, int64_t ms) {
    last_msg_ = 0;
    return platform::PumpUntil([&] { return last_msg_ == msg; }, ms);
  }

  phonesim::SimProcess sim_;
  pid_t server_ = -1;
  platform::HWND caller_ = 0;
  uint32_t last_msg_ = 0;
  int32_t last_wparam_ = 0;
};

void BM_ServerRoundTrip(benchmark::State& state) {
  Setup s;
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  std::vector<double> micros;
  Client& c = s.clients[0];
  for (auto _ : state) {
    // Completion is seen as the answer count rising above this snapshot.
    const int before = c.answers;
    const auto start = Clock::now();
    s.Post(c);
    if (!platform::PumpUntil([&] { return c.answers > before; }, 5000))
      return state.SkipWithError("no 1387");
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  const double p50 = Median(micros);
  state.counters["p50_us"] = p50;
  state.counters["floor_us"] = s.floor_us;
  state.counters["above_floor_us"] = p50 - s.floor_us;
}
BENCHMARK(BM_ServerRoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_TwoClientsThroughput(benchmark::State& state) {
  Setup s;
  if (!s.ok) return state.SkipWithError(s.error.c_str());
  int done = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    // Both clients are posted before the wait, so their commands meet in the server's queue for
    // the one port.
    const int before = s.clients[0].answers + s.clients[1].answers;
    s.Post(s.clients[0]);
    s.Post(s.clients[1]);
    if (!platform::PumpUntil(
            [&] { return s.clients[0].answers + s.clients[1].answers >= before + 2; }, 5000))
      return state.SkipWithError("answers missing");
    done += 2;
  }
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  // The count is divided by wall time over all iterations. For example, 100 iterations give 200
  // commands, and if they take 4 s the counter reads 50.
  state.counters["commands_per_s"] = done / secs;
}
BENCHMARK(BM_TwoClientsThroughput)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
