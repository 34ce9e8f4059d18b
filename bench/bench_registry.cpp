// ReadRegValue of an existing value and WriteRegValue (with its read-back),
// on a real store in a private FERNLINK_HOME; flreg export and a walk with
// EnumValue over keys of many values, whose time must grow linearly.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "tests/support/temp_home.h"
#include "tools/flreg/cli.h"

namespace {

// The settings key that every read and write here uses.
constexpr const char* kKey = ovcomm::kCommServerKey;

// A fresh store with a few dozen values, like a used settings key.
class Home {
 public:
  // The member home_ is built before this body runs, so the 40 values ("Value0" to "Value39", data
  // "data 0" to "data 39") land in the private store.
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
    // "Value17" is one of the 40 written values, so this times the path where the value is found.
    std::string v = common::ReadRegValue(common::kHkeyCurrentUser, kKey, "Value17");
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ReadRegValue);

void BM_WriteRegValue(benchmark::State& state) {
  Home home;
  int64_t i = 0;
  for (auto _ : state) {
    // Each write stores a new number in the same value, so the data actually changes every time.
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
    // Each iteration names a new subkey (Devices\1, Devices\2, …), so every write also creates a
    // key; these keys pile up over the run.
    const std::string key = std::string(kKey) + "\\Devices\\" + std::to_string(++i);
    if (!common::WriteRegValue(common::kHkeyCurrentUser, key, "Model", "K800i")) {
      state.SkipWithError("write failed");
    }
  }
}
BENCHMARK(BM_WriteRegValueNewKey);

// A store whose key "HKCU\\Software\\Big" holds `count` values, filled
// through flreg import.
class BigKey {
 public:
  // Writes a file with the header line, the section line and `count` value lines ("Value0"="data
  // 0" and so on), then imports it with flreg.
  explicit BigKey(int64_t count) {
    const std::string file = home_.path() + "/big.reg";
    {
      std::ofstream out(file);
      out << "Fernlink Registry 1\n[HKCU\\Software\\Big]\n";
      for (int64_t i = 0; i < count; ++i) out << "\"Value" << i << "\"=\"data " << i << "\"\n";
    }
    ok_ = RunFlreg({"import", file}, nullptr) == flreg::kExitOk;
  }
  bool ok() const { return ok_; }

  // Parses the arguments as the command line would and returns kExitUsage without running when
  // they don't parse. Output goes to `out`, or to a discarded stream when it is null; error output
  // is always discarded.
  static int RunFlreg(const std::vector<std::string>& args, std::ostream* out) {
    flreg::Command command;
    std::string error;
    if (!flreg::ParseArgs(args, &command, &error)) return flreg::kExitUsage;
    std::ostringstream sink;
    std::ostringstream err;
    return flreg::Run(command, out != nullptr ? *out : sink, err);
  }

 private:
  fltest::TempHome home_;
  bool ok_ = false;
};

void BM_FlregExport(benchmark::State& state) {
  BigKey big(state.range(0));
  if (!big.ok()) state.SkipWithError("import failed");
  for (auto _ : state) {
    std::ostringstream out;
    if (BigKey::RunFlreg({"export", "HKCU\\Software\\Big"}, &out) != flreg::kExitOk) {
      state.SkipWithError("export failed");
    }
    benchmark::DoNotOptimize(out.str().size());
  }
  // Items are iterations times values, so items per second stays flat when the time grows
  // linearly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The value counts double from one run to the next, so linear growth shows as a doubled time.
BENCHMARK(BM_FlregExport)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_EnumValueWalk(benchmark::State& state) {
  BigKey big(state.range(0));
  if (!big.ok()) state.SkipWithError("import failed");
  for (auto _ : state) {
    std::string name;
    uint32_t i = 0;
    // Walks the indices from 0 until EnumValue stops returning kSuccess; the name is overwritten
    // on each step.
    while (platform::registry::EnumValue(platform::registry::kCurrentUser, "Software\\Big", i,
                                         &name) == platform::registry::kSuccess) {
      ++i;
    }
    // The walk must reach exactly the imported count.
    if (i != state.range(0)) state.SkipWithError("walk stopped early");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EnumValueWalk)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
