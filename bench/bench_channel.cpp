// The mapped-file channel (write and read of a typical command text), the
// debug log switched off and writing to a file, and the process look-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "common/debug.h"
#include "common/debug_state.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "tests/support/temp_home.h"

namespace {

using Home = fltest::TempHome;

const std::string kCommand = "AT+CKPD=\"1\",20\r";  // a keypad command

void WriteThenRead(benchmark::State& state, bool shared_cursor) {
  Home home;
  common::cMemMappedFile writer, reader;
  writer.FileMapName = reader.FileMapName = "ovCommX_In1234";
  writer.filesize = 0x80000;
  writer.SetSharedCursor(shared_cursor);
  std::string text;
  for (auto _ : state) {
    writer.MemWrite(kCommand);
    reader.MemRead(writer.LastWritePos(), writer.LastWriteLength(), text);
    benchmark::DoNotOptimize(text);
  }
}

void BM_ChannelWriteRead(benchmark::State& state) { WriteThenRead(state, false); }
BENCHMARK(BM_ChannelWriteRead);

void BM_ChannelWriteReadSharedCursor(benchmark::State& state) { WriteThenRead(state, true); }
BENCHMARK(BM_ChannelWriteReadSharedCursor);

// A receiver that reads each text through a channel of its own, opened for
// that one read (as a message inbox does with a text reference).
void BM_ChannelReadByReference(benchmark::State& state) {
  Home home;
  auto writer = ovcomm::OpenMessageChannel("ovCommX_Out1234");
  writer->MemWrite(kCommand);
  const int32_t ref = *ovcomm::PackTextRef(static_cast<uint32_t>(writer->LastWritePos()),
                                           static_cast<uint32_t>(writer->LastWriteLength()));
  std::string text;
  for (auto _ : state) {
    ovcomm::ReadTextRef("ovCommX_Out1234", ref, &text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ChannelReadByReference);

// Logging off: a counter, and the registry every 256th call.
void BM_DebugOutOff(benchmark::State& state) {
  Home home;
  common::ResetDebugState();
  common::InitDebug();
  for (auto _ : state) common::DebugOut("CheckIfComPortAllowed", common::kDebugEntry);
  common::ResetDebugState();
}
BENCHMARK(BM_DebugOutOff);

// Logging to a file: one open-append-close per line.
void BM_DebugOutToFile(benchmark::State& state) {
  Home home;
  common::WriteRegValue(common::kHkeyCurrentUser, common::debug_internal::kFernlinkKey, "DebugFile",
                        home.path() + "/debug.log");
  common::ResetDebugState();
  common::InitDebug();
  int32_t kind = common::kDebugEntry;
  for (auto _ : state) {
    common::DebugOut("CheckIfComPortAllowed", kind);
    kind = kind == common::kDebugEntry ? common::kDebugExit : common::kDebugEntry;
  }
  common::ResetDebugState();
}
BENCHMARK(BM_DebugOutToFile);

// A fresh process list and a look-up by name, as the manager does per check.
void BM_CheckIfRunning(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(common::CheckIfRunning("ovCommX.exe", 0, true));
}
BENCHMARK(BM_CheckIfRunning);

}  // namespace

BENCHMARK_MAIN();
