// DebugOut reaching a remote debug window that lives in another process,
// through both transports, and the window's say on switching logging on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/debug.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "tests/support/debug_sink_process.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

namespace reg = platform::registry;
const char* const kFernlink = "Software\\Kelvane\\Fernlink";
// The window handle, Mode and Level are set under this subkey, while DebugLevel goes under the
// parent key.
const char* const kFernlinkDebug = "Software\\Kelvane\\Fernlink\\Debug";

using Sink = fltest::DebugSinkProcess;

class RemoteDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDebugState();
    // The records expect the prefix "[ovConMan]", which is this name without ".exe".
    SetDebugProgramName("ovConMan.exe");
  }
  void TearDown() override { ResetDebugState(); }
  void Set(reg::Hive hive, const char* key, const char* name, const std::string& value) {
    // ASSERT_EQ in a helper that returns void leaves only Set, so the test goes on after a failed
    // write.
    ASSERT_EQ(reg::SetValue(hive, key, name, reg::kString, value), reg::kSuccess);
  }
  fltest::TempHome home_;
};

TEST_F(RemoteDebug, LinesReachAWindowOfAnotherProcessByBothTransports) {
  struct Case {
    const char* mode;
    const char* kind;
  } cases[] = {{"2", "text:"}, {"3", "shared:"}, {"", "shared:"}};
  for (const auto& c : cases) {
    // Debug state from the previous case's InitDebug is cleared, so every case starts from the
    // same state.
    ResetDebugState();
    SetDebugProgramName("ovConMan.exe");
    Sink sink(home_.path() + "/record-" + c.mode, kDebugQueryWanted);
    ASSERT_NE(sink.hwnd(), 0);
    Set(reg::kCurrentUser, kFernlinkDebug, "hWnd", std::to_string(sink.hwnd()));
    Set(reg::kCurrentUser, kFernlinkDebug, "Mode", c.mode);
    Set(reg::kCurrentUser, kFernlinkDebug, "Level", "1");
    Set(reg::kCurrentUser, kFernlink, "DebugLevel", "1");
    InitDebug();
    DebugOut("GetAllSerialPorts", kDebugEntry);
    // The window asked for Level 1, so this level-2 line is not in the expected records.
    DebugOut("a level the window did not ask for", kDebugLine, 2);
    DebugOut("12345678");  // with prefix and CR LF a multiple of 8 characters
    DebugOut("caf\xc3\xa9 \xe2\x82\xac");
    DebugOut("GetAllSerialPorts", kDebugExit);
    // For the text transport, the expected bytes have "?" in place of the last multi-byte sequence
    // and a single byte for the earlier one. The shared transport expects the bytes exactly as
    // sent.
    const std::string euro = std::string(c.kind) == "text:" ? "?" : "\xe2\x82\xac";
    const std::vector<std::string> expected = {
        std::string(c.kind) + "[ovConMan] remote Debug on, Level:1",
        std::string(c.kind) + "[ovConMan] <GetAllSerialPorts>_",
        std::string(c.kind) + "[ovConMan]  12345678",
        std::string(c.kind) + "[ovConMan]  caf" + (euro == "?" ? "\xe9" : "\xc3\xa9") + " " + euro,
        std::string(c.kind) + "[ovConMan] </GetAllSerialPorts>",
    };
    EXPECT_EQ(sink.Records(), expected) << "mode " << c.mode;
  }
}

TEST_F(RemoteDebug, OnlyTheAnswer815LetsTheWindowSwitchLoggingOn) {
  // The values 0 and 814 should give only the "query" record; only kDebugQueryWanted adds the
  // announcement and the line.
  for (int32_t answer : {0, 814, kDebugQueryWanted}) {
    ResetDebugState();
    SetDebugProgramName("ovConMan.exe");
    Sink sink(home_.path() + "/record-" + std::to_string(answer), answer);
    ASSERT_NE(sink.hwnd(), 0);
    Set(reg::kCurrentUser, kFernlinkDebug, "hWnd", std::to_string(sink.hwnd()));
    // Only "On" is set, with no Mode or Level, and the expected records then come through the
    // shared mapping at Level:0.
    Set(reg::kCurrentUser, kFernlinkDebug, "On", "1");
    InitDebug();
    DebugOut("hello");
    std::vector<std::string> expected = {"query"};
    if (answer == kDebugQueryWanted) {
      expected.push_back("shared:[ovConMan] remote Debug on, Level:0");
      expected.push_back("shared:[ovConMan] hello");
    }
    EXPECT_EQ(sink.Records(), expected) << "answer " << answer;
  }
}

}  // namespace
}  // namespace common
