// ReadRegValue of an existing value and WriteRegValue (with its read-back),
// on a real store in a private FERNLINK_HOME.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "common/regedit.h"
#include "platform/registry.h"
#include "platform/session.h"

namespace {

constexpr const char* kKey = "Software\\Orvale\\CommServer";

// A fresh store with a few dozen values, like a used settings key.
class Home {
 public:
  Home() {
    char tmpl[] = "/tmp/flbench-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path_ = tmpl;
    setenv("FERNLINK_HOME", path_.c_str(), 1);
    platform::ResetSessionForTests();
    platform::registry::CloseStore();
    for (int i = 0; i < 40; ++i) {
      common::WriteRegValue(common::kHkeyCurrentUser, kKey, "Value" + std::to_string(i),
                            "data " + std::to_string(i));
    }
  }
  ~Home() {
    platform::registry::CloseStore();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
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
