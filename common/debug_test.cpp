/*
 * Tests the debug log through its public calls. Settings are written to the test registry before
 * InitDebug, DebugOut then writes to a log file or sends messages to a remote window, and
 * ResetDebugState clears the process-wide state so each test starts from nothing. The fixture
 * fixes the program name after each reset, so every line carries a known prefix. File tests
 * compare the exact bytes written, including CR LF endings and file permissions. Remote tests
 * record window messages to check how lines are packed eight characters at a time, and when the
 * window's answer switches logging on.
 */
#include "common/debug.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace common {
namespace {

namespace reg = platform::registry;
// Registry keys the settings are written under before InitDebug reads them.
const char* const kFernlink = "Software\\Kelvane\\Fernlink";
const char* const kFernlinkDebug = "Software\\Kelvane\\Fernlink\\Debug";
const char* const kOrvaleDebug = "Software\\Orvale\\Debug";

// ASSERT_EQ inside a void helper ends only this helper on failure; the calling test carries on.
void SetText(reg::Hive hive, const std::string& key, const std::string& name,
             const std::string& value) {
  ASSERT_EQ(reg::SetValue(hive, key, name, reg::kString, value), reg::kSuccess);
}

// Binary mode, so the CR LF endings the log writes compare byte for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it also clears the program name; setting the name afterwards
    // gives each line the same prefix.
    ResetDebugState();
    SetDebugProgramName("ovConMan.exe");
    log_ = home_.path() + "/debug.log";
  }
  // Resets again so no switched-on state or open log leaks into the next test.
  void TearDown() override { ResetDebugState(); }
  // A log file path under the main key is enough for InitDebug to switch file logging on at level
  // 0.
  void LogToFile() { SetText(reg::kCurrentUser, kFernlink, "DebugFile", log_); }

  fltest::TempHome home_;
  std::string log_;
};

// Each entry line ends in "_" and indents the lines after it by one space, and an exit line drops
// that space before it is written. This is why each nested pair lines up.
TEST_F(DebugLog, WritesTheTraceFormatWithCrLfLines) {
  LogToFile();
  InitDebug();
  DebugOut("GetAllSerialPorts", kDebugEntry);
  DebugOut("CheckIfComPortAllowed", kDebugEntry);
  DebugOut("CheckIfComPortAllowed", kDebugExit);
  DebugOut("GetAllSerialPorts", kDebugExit);
  EXPECT_EQ(ReadAll(log_),
            "[ovConMan] remote Debug on, Level:0\r\n"
            "[ovConMan] <GetAllSerialPorts>_\r\n"
            "[ovConMan]  <CheckIfComPortAllowed>_\r\n"
            "[ovConMan]  </CheckIfComPortAllowed>\r\n"
            "[ovConMan] </GetAllSerialPorts>\r\n");
  struct stat st {};
  // The log file is created readable and writable by its owner only.
  ASSERT_EQ(stat(log_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A number argument is appended straight after the text, so "Ports found:" with 3 gives "Ports
// found:3". A fourth argument replaces the program prefix, and a message level of 7 is still
// written in file mode.
TEST_F(DebugLog, KindsMarkersPrefixAndMessageLevels) {
  LogToFile();
  InitDebug();
  // Skips the "remote Debug on" line that InitDebug writes first.
  const size_t start = ReadAll(log_).size();
  DebugOut("Ports found:", 3);
  DebugOut("plain");
  DebugOut("status line", kDebugLine, 0, "[COM4] ");
  DebugOut("not filtered in file mode", kDebugLine, 7);
  DebugOut("Outer", kDebugEntry);
  DebugOut("Outer", kDebugExit, 0, "[COM4] ");
  EXPECT_EQ(ReadAll(log_).substr(start),
            "[ovConMan] Ports found:3\r\n"
            "[ovConMan] plain\r\n"
            "[COM4] status line\r\n"
            "[ovConMan] not filtered in file mode\r\n"
            "[ovConMan] <Outer>_\r\n"
            "[COM4] </Outer>\r\n");
}

// Every path under the folder, recursively, so a test can show that no file or folder appeared.
std::set<std::string> FilesUnder(const std::string& dir) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    files.insert(entry.path());
  return files;
}

// The 1000 calls include the 255th, which the switch-on test shows looks at the registry again;
// with no settings it still finds nothing to switch on.
TEST_F(DebugLog, NothingIsWrittenAndNoFileCreatedWithoutSettings) {
  InitDebug();
  const std::set<std::string> before = FilesUnder(home_.path());
  for (int i = 0; i < 1000; ++i)
    DebugOut("GetAllSerialPorts", i % 2 == 0 ? kDebugEntry : kDebugExit);
  EXPECT_EQ(FilesUnder(home_.path()), before);
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(DebugLog, LevelWithTimeStampBitStampsEveryLine) {
  // 01:02:03.5 local time.
  const fltest::ScopedVirtualClock clock(fltest::TodayAt(1, 2, 3) + std::chrono::milliseconds(500));

  LogToFile();
  SetText(reg::kCurrentUser, kFernlink, "DebugLevel", "18");
  InitDebug();
  SetDebugError(5, "Access denied");
  DebugOut("OpenPort", kDebugEntry);
  // 01:02:03.5 is 3600 + 120 + 3 = 3723 seconds after midnight, so the stamp is "3723.5:". The
  // error line written before the next trace line carries no stamp.
  EXPECT_EQ(ReadAll(log_),
            "3723.5:[ovConMan] remote Debug on, Level:18\r\n"
            "[ovConMan] 5:Access denied\r\n"
            "3723.5:[ovConMan] <OpenPort>_\r\n");
}

TEST_F(DebugLog, LevelMinusOneWritesNothing) {
  LogToFile();
  // A level of -1 under the other vendor's debug key keeps logging off even though a log file is
  // set, so the file is never created.
  SetText(reg::kCurrentUser, kOrvaleDebug, "Level", "-1");
  InitDebug();
  DebugOut("anything");
  EXPECT_FALSE(std::filesystem::exists(log_));
}

TEST_F(DebugLog, IndentStartsAgainAfter51UnmatchedEntries) {
  LogToFile();
  InitDebug();
  const size_t start = ReadAll(log_).size();
  // Entry k (from 0) is written with k spaces of indent. After the 51st entry the indent starts
  // again from nothing, so the next plain line has none.
  for (int i = 0; i < 51; ++i) DebugOut("Deeper", kDebugEntry);
  DebugOut("after");
  std::istringstream lines(ReadAll(log_).substr(start));
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  // getline splits at LF only, so each line keeps its CR: 51 entry lines plus "after".
  ASSERT_EQ(got.size(), 52u);
  EXPECT_EQ(got[0], "[ovConMan] <Deeper>_\r");
  EXPECT_EQ(got[50], "[ovConMan] " + std::string(50, ' ') + "<Deeper>_\r");
  EXPECT_EQ(got[51], "[ovConMan] after\r");
}

TEST_F(DebugLog, ErrorLineComesFirstAnd339AlsoGoesToStderr) {
  LogToFile();
  InitDebug();
  const size_t start = ReadAll(log_).size();
  // The error is written once, as its own line before the next traced line; "next" gets no second
  // copy.
  SetDebugError(339, "Component not correctly registered");
  // Only the first DebugOut after SetDebugError is captured, since that is the call that writes
  // the error.
  testing::internal::CaptureStderr();
  DebugOut("LoadControls");
  const std::string err = testing::internal::GetCapturedStderr();
  DebugOut("next");
  EXPECT_EQ(ReadAll(log_).substr(start),
            "[ovConMan] 339:Component not correctly registered\r\n"
            "[ovConMan] LoadControls\r\n"
            "[ovConMan] next\r\n");
  // Only error 339 is also written to stderr, marked "E#".
  EXPECT_NE(err.find("E#339:Component not correctly registered"), std::string::npos) << err;
}

TEST_F(DebugLog, SwitchedOnInTheRegistryIsNoticedOnThe255thCall) {
  // InitDebug runs before any setting exists, so logging starts off and the later registry change
  // is not seen at once.
  InitDebug();
  LogToFile();
  SetText(reg::kCurrentUser, kOrvaleDebug, "On", "1");
  for (int i = 0; i < 254; ++i) DebugOut("while off");
  EXPECT_FALSE(std::filesystem::exists(log_));
  // The 255th call reads the registry and switches on, but its own text is not written. The log
  // then starts with the switch-on line at level 2.
  DebugOut("while off");  // looks at the registry and switches on
  DebugOut("now on");
  EXPECT_EQ(ReadAll(log_), "[ovConMan] remote Debug on, Level:2\r\n[ovConMan] now on\r\n");
}

// ".exe" is dropped; some names map to shorter prefixes. "HALVERN" and "halvern.exe" both give
// "[HV] ", while "flcomm" keeps its own name.
TEST(DebugPrefix, ProgramNamesBecomePrefixes) {
  struct Case {
    const char* file;
    const char* prefix;
  } cases[] = {
      {"ovConMan.exe", "[ovConMan] "}, {"ovCommX", "[ovCommX] "},   {"FLComm", "[Comm] "},
      {"FLComm.exe", "[Comm] "},       {"halvern.exe", "[HV] "},    {"HALVERN", "[HV] "},
      {"flcomm", "[flcomm] "},         {"FLKeytap", "[FLKeytap] "},
  };
  for (const auto& c : cases) EXPECT_EQ(DebugPrefixFor(c.file), c.prefix) << c.file;
  EXPECT_FALSE(IsDevelopmentRun());
}

// Each piece is two 32-bit words holding four characters each, with the first character in the
// lowest byte.
TEST(DebugPacking, LineGoesInPiecesOfEightAnsiCharactersPaddedWithNul) {
  // 10 characters: "Hi there" and CR LF.
  const auto pieces = PackDebugText("Hi there\r\n");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].first, 'H' | 'i' << 8 | ' ' << 16 | 't' << 24);
  EXPECT_EQ(pieces[0].second, 'h' | 'e' << 8 | 'r' << 16 | 'e' << 24);
  EXPECT_EQ(pieces[1].first, '\r' | '\n' << 8);
  EXPECT_EQ(pieces[1].second, 0);

  const auto exact = PackDebugText("12345678");
  // A text of exactly eight characters fills one piece, with no extra piece of zeros after it.
  ASSERT_EQ(exact.size(), 1u) << "no piece of NULs only";
  EXPECT_TRUE(PackDebugText("").empty());

  const auto wide = PackDebugText("\xc3\xa9\xe2\x82\xac");  // é is ANSI, € is not
  ASSERT_EQ(wide.size(), 1u);
  // Text is converted to ANSI first: é becomes the single byte 0xE9, and a character with no ANSI
  // form becomes '?'.
  EXPECT_EQ(static_cast<uint32_t>(wide[0].first), 0xE9u | '?' << 8);
}

// A remote debug window in this process: SendMessage reaches it directly.
class RemoteDebugInProcess : public DebugLog {
 protected:
  // Creates a window whose procedure records every message. It answers WM_DEBUG_QUERY with
  // query_answer_ and everything else with 0. The handle is stored as decimal text under the debug
  // key, which is where InitDebug looks for it.
  void SetUp() override {
    DebugLog::SetUp();
    const platform::WndProc record = recorder_.Proc();
    window_ = platform::CreateWindowHandle(
        "debug window",
        [this, record](platform::HWND h, uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
          record(h, msg, w, l);
          return msg == WM_DEBUG_QUERY ? query_answer_ : 0;
        });
    ASSERT_NE(window_, 0);
    SetText(reg::kCurrentUser, kFernlinkDebug, "hWnd", std::to_string(window_));
  }
  void TearDown() override {
    // The window is destroyed before the state is reset, so no message reaches a window that no
    // longer exists.
    platform::DestroyWindow(window_);
    DebugLog::TearDown();
  }
  const std::vector<fltest::Message>& messages() const { return recorder_.messages(); }

  fltest::MessageRecorder recorder_;
  platform::HWND window_ = 0;
  // 0 means that by default the window declines the query.
  int32_t query_answer_ = 0;
};

TEST_F(RemoteDebugInProcess, Mode2SendsTenCharactersAsTwoMessages) {
  SetText(reg::kCurrentUser, kFernlinkDebug, "Mode", "2");
  SetText(reg::kCurrentUser, kFernlinkDebug, "Level", "1");
  InitDebug();
  // A level under the debug key alone does not switch logging on; the main key's DebugLevel does.
  ASSERT_TRUE(messages().empty()) << "logging is off: nothing was asked or sent";
  SetText(reg::kCurrentUser, kFernlink, "DebugLevel", "1");
  InitDebug();
  recorder_.Clear();
  DebugOut("filtered", kDebugEntry, 2);
  EXPECT_TRUE(messages().empty()) << "a level above the configured one is not sent";
  DebugOut("x", kDebugLine, 1, "[ab] ");   // "[ab] x" CR LF: 8 characters
  DebugOut("yz", kDebugLine, 0, "[ab] ");  // 9 characters
  DebugOut("q", kDebugEntry, 0, "[a] ");   // "[a] <q>_" CR LF: 10 characters
  // The lines are 8, 9 and 10 characters long, so they take 1 + 2 + 2 = 5 WM_DEBUG_TEXT messages.
  // The level-2 line was dropped because it is above the configured level.
  ASSERT_EQ(messages().size(), 5u);
  for (const auto& m : messages()) EXPECT_EQ(m.msg, WM_DEBUG_TEXT);
  // Message 3 is the first piece of the 10-character line; message 4 holds its CR LF padded with
  // zeros.
  EXPECT_EQ(messages()[3].wparam, '[' | 'a' << 8 | ']' << 16 | ' ' << 24);
  EXPECT_EQ(messages()[4].wparam, '\r' | '\n' << 8);
  EXPECT_EQ(messages()[4].lparam, 0);
}

TEST_F(RemoteDebugInProcess, QueryAnswerDecidesWhetherTheWindowSwitchesLoggingOn) {
  SetText(reg::kCurrentUser, kFernlinkDebug, "On", "1");
  // Each of these answers leaves logging off: one query is sent and nothing after it.
  for (int32_t answer : {0, 814, 1}) {
    query_answer_ = answer;
    recorder_.Clear();
    InitDebug();
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].msg, WM_DEBUG_QUERY);
    DebugOut("should not arrive");
    EXPECT_EQ(messages().size(), 1u) << "answer " << answer;
  }
  query_answer_ = kDebugQueryWanted;
  recorder_.Clear();
  InitDebug();
  ASSERT_GE(messages().size(), 2u);
  EXPECT_EQ(messages()[0].msg, WM_DEBUG_QUERY);
  // Only kDebugQueryWanted switches the window on. The next message is WM_DEBUG_SHARED, because
  // the default mode is 3.
  EXPECT_EQ(messages()[1].msg, WM_DEBUG_SHARED) << "mode 3 by default";
}

// A reset closes the shared mapping, which logs its close: that line must not
// count towards the next switch-on check of the fresh state.
TEST_F(RemoteDebugInProcess, AResetStartsTheSwitchOnCountAfresh) {
  query_answer_ = kDebugQueryWanted;
  SetText(reg::kCurrentUser, kFernlinkDebug, "On", "1");
  InitDebug();
  ASSERT_EQ(recorder_.Count(window_, WM_DEBUG_SHARED), 1) << "the shared mapping is in use";
  ResetDebugState();
  // Set again, as the fixture's SetUp does after every reset.
  SetDebugProgramName("ovConMan.exe");
  SetText(reg::kCurrentUser, kFernlinkDebug, "On", "0");
  // With On at 0 this InitDebug leaves logging off; setting On to 1 afterwards is left for the
  // 255th call to find.
  InitDebug();
  SetText(reg::kCurrentUser, kFernlinkDebug, "On", "1");
  recorder_.Clear();
  for (int i = 0; i < 254; ++i) DebugOut("while off");
  EXPECT_TRUE(messages().empty()) << "switched on before the 255th call";
  DebugOut("while off");  // looks at the registry and switches on
  // Exactly one query, sent by the 255th call's registry check.
  EXPECT_EQ(recorder_.Count(window_, WM_DEBUG_QUERY), 1);
}

}  // namespace
}  // namespace common
