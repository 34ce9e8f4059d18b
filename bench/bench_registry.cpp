// ReadRegValue of an existing value and WriteRegValue (with its read-back),
// on a real store in a private FERNLINK_HOME.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "tests/support/temp_home.h"

namespace {

constexpr const char* kKey = ovcomm::kCommServerKey;

// A fresh store with a few dozen values, like a used settings key.
class Home {
 public:
  Home() {
    for (int i = 0; i < 40; ++i) {
      common::WriteRegValue(common::kHkeyCurrentUser, kKey, "Value" + std::to_string(i),
                            "data " + std::to_string(i));
    }
  }

 private:
  fltest::TempHome home_;  // made before the values are written
};

void BM_ReadRegValue(benchmark::State& state) {
  Home home;
  for (auto _ : state) {
    std::string v = common::ReadRegValue(common::kHkeyCurrentUser, kKey, "Value17");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadRegValue);

void BM_WriteRegValue(benchmark::State& state) {
  Home home;
  int64_t i = 0;
  for (auto _ : state) {
    const bool ok =
        common::WriteRegValue(common::kHkeyCurrentUser, kKey, "Counter", std::to_string(++i));
    if (!ok) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteRegValue);

void BM_WriteRegValueNewKey(benchmark::State& state) {
  Home home;
  int64_t i = 0;
  for (auto _ : state) {
    const std::string key = std::string(kKey) + "\\Devices\\" + std::to_string(++i);
    if (!common::WriteRegValue(common::kHkeyCurrentUser, key, "Model", "K800i")) {
      state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_WriteRegValueNewKey);

}  // namespace

BENCHMARK_MAIN();
