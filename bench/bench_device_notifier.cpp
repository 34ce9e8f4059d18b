// Cost of one device-notifier refresh with nothing changed: what the
// fallback interval costs an idle program (platform/device_notifier.h).
// The fake machine has six ttys and three registered simulated phones;
// the real one is this machine's /sys. CPU time per refresh divided by
// kDeviceFallbackMs is the idle share of a core the fallback costs.
#include <benchmark/benchmark.h>

#include "platform/device_notifier.h"
#include "tests/support/fake_machine.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"

namespace {

void RefreshOn(benchmark::State& state, bool fake) {
  fltest::TempHome home;
  fltest::FakeMachine machine;
  for (int i = 0; i < 3; ++i) machine.AddPhone();
  fltest::MessageRecorder recorder;
  platform::DeviceNotifier::Options options;
  if (fake) {
    options.sysfs_root = machine.sysfs_root();
    options.consoles_file = machine.consoles();
  }
  options.fallback_ms = 0;
  options.use_kernel_events = false;
  platform::DeviceNotifier notifier(recorder.NewWindow("manager"), options);
  for (auto _ : state) benchmark::DoNotOptimize(notifier.Refresh());
}

void BM_RefreshFakeMachine(benchmark::State& state) { RefreshOn(state, true); }
void BM_RefreshThisMachine(benchmark::State& state) { RefreshOn(state, false); }

BENCHMARK(BM_RefreshFakeMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshThisMachine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
