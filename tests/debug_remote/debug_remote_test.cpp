// DebugOut reaching a remote debug window that lives in another process,
// through both transports, and the window's say on switching logging on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/debug.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

namespace reg = platform::registry;
const char* const kFernlink = "Software\\Kelvane\\Fernlink";
const char* const kFernlinkDebug = "Software\\Kelvane\\Fernlink\\Debug";
constexpr uint32_t kSinkQuit = 0x8001;

// The sink program, started with a record file and its answer to the query.
class Sink {
 public:
  Sink(const std::string& record, int32_t query_answer) : record_(record) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      const std::string program = fltest::BinDir() + "/fl_debug_sink";
      const std::string answer = std::to_string(query_answer);
      execl(program.c_str(), program.c_str(), record.c_str(), answer.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    hwnd_ = line.empty() ? 0 : std::stoi(line);
  }
  ~Sink() {
    if (pid_ <= 0) return;
    if (!platform::PostMessage(hwnd_, kSinkQuit, 0, 0)) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  platform::HWND hwnd() const { return hwnd_; }
  std::vector<std::string> Records() const {
    std::ifstream in(record_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::string record_;
  pid_t pid_ = -1;
  platform::HWND hwnd_ = 0;
};

class RemoteDebug : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDebugState();
    SetDebugProgramName("ovConMan.exe");
  }
  void TearDown() override { ResetDebugState(); }
  void Set(reg::Hive hive, const char* key, const char* name, const std::string& value) {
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
    DebugOut("a level the window did not ask for", kDebugLine, 2);
    DebugOut("12345678");  // with prefix and CR LF a multiple of 8 characters
    DebugOut("caf\xc3\xa9 \xe2\x82\xac");
    DebugOut("GetAllSerialPorts", kDebugExit);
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
  for (int32_t answer : {0, 814, kDebugQueryWanted}) {
    ResetDebugState();
    SetDebugProgramName("ovConMan.exe");
    Sink sink(home_.path() + "/record-" + std::to_string(answer), answer);
    ASSERT_NE(sink.hwnd(), 0);
    Set(reg::kCurrentUser, kFernlinkDebug, "hWnd", std::to_string(sink.hwnd()));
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
