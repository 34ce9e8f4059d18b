// Windows and messages inside one process.
#include "platform/window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/event_loop.h"
#include "platform/session.h"
#include "tests/support/message_recorder.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

namespace platform {
namespace {

// Each test gets a fresh TempHome and its own MessageRecorder; windows made with Recorder() log
// every message delivered to them.
class Windows : public ::testing::Test {
 protected:
  fltest::TempHome home_;
  fltest::MessageRecorder recorder_;

  // The procedure returned records each message and answers `answer`, so tests can tell its answer
  // from a hook's.
  WndProc Recorder(LRESULT answer = 0) { return recorder_.Proc(answer); }
  const std::vector<fltest::Message>& seen() const { return recorder_.messages(); }
};

TEST_F(Windows, TitleVisibilityAndOwnerUntilDestroyed) {
  const HWND hwnd = CreateWindowHandle("FormT", Recorder());
  ASSERT_GT(hwnd, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowText(hwnd), "FormT");
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // The owner is the creating process.
  EXPECT_EQ(GetWindowProcessId(hwnd), getpid());

  EXPECT_TRUE(ShowWindow(hwnd, true));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(SetWindowText(hwnd, "Fernlink Connection Manager"));
  EXPECT_EQ(GetWindowText(hwnd), "Fernlink Connection Manager");

  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  // After destruction every query answers as for an unknown handle, and each change fails.
  EXPECT_EQ(GetWindowText(hwnd), "");
  EXPECT_EQ(GetWindowProcessId(hwnd), 0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_FALSE(SetWindowText(hwnd, "x"));
  EXPECT_FALSE(ShowWindow(hwnd, true));
}

TEST_F(Windows, UnknownHandlesAreNotWindows) {
  // Covers zero, a negative value, small and arbitrary numbers and the largest int32.
  for (HWND h : {0, -1, 1, 4711, 0x7fffffff}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(GetWindowText(h), "");
    EXPECT_FALSE(PostMessage(h, 1361, 0, 0));
    // The fifth argument 100 makes no difference: an unknown handle answers 0.
    EXPECT_EQ(SendMessage(h, 1361, 0, 0, 100), 0);
  }
}

TEST_F(Windows, LongTitlesAreCutWithoutSplittingACharacter) {
  const std::string title = std::string(254, 'a') + "\xc3\xa9" + "tail";  // é straddles byte 255
  const HWND hwnd = CreateWindowHandle(title, Recorder());
  ASSERT_GT(hwnd, 0);
  // The 255-byte limit falls between é's two bytes, so é is dropped whole and only the 254 a's
  // remain.
  EXPECT_EQ(GetWindowText(hwnd), std::string(254, 'a'));
  ASSERT_TRUE(SetWindowText(hwnd, std::string(300, 'b')));
  // One-byte characters are cut at exactly 255.
  EXPECT_EQ(GetWindowText(hwnd), std::string(255, 'b'));
  DestroyWindow(hwnd);
}

TEST_F(Windows, PostedMessagesRunInOrderFromThePump) {
  const HWND hwnd = CreateWindowHandle("w", Recorder());
  ASSERT_GT(hwnd, 0);
  // wparam carries the handle and lparam the index, which the loop below checks for order.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostMessage(hwnd, 1383, hwnd, i));
  EXPECT_TRUE(seen().empty());  // asynchronous: nothing runs before a pump
  Pump();
  ASSERT_EQ(seen().size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(seen()[i].to, hwnd);
    EXPECT_EQ(seen()[i].msg, 1383u);
    EXPECT_EQ(seen()[i].lparam, i);
  }
  DestroyWindow(hwnd);
}

TEST_F(Windows, AHandlerPostingToItselfDoesNotHoldThePump) {
  int runs = 0;
  // Captured by reference and set after creation; the procedure only runs from a pump, by which
  // time it holds the real handle.
  HWND hwnd = 0;
  hwnd = CreateWindowHandle("w", [&](HWND, uint32_t, WPARAM, LPARAM) {
    ++runs;
    PostMessage(hwnd, 1, 0, 0);
    return 0;
  });
  ASSERT_GT(hwnd, 0);
  PostMessage(hwnd, 1, 0, 0);
  // Each run reposts, yet one pump delivers only the message queued before it; the repost waits
  // for the next pump.
  Pump();
  EXPECT_EQ(runs, 1);
  Pump();
  EXPECT_EQ(runs, 2);
  DestroyWindow(hwnd);
}

TEST_F(Windows, MessagesQueuedForADestroyedWindowAreDropped) {
  const HWND doomed = CreateWindowHandle("doomed", Recorder());
  const HWND other = CreateWindowHandle("other", Recorder());
  ASSERT_TRUE(PostMessage(doomed, 1, 0, 0));
  ASSERT_TRUE(PostMessage(other, 2, 0, 0));
  // Destroying drops doomed's queued message; other's stays queued.
  DestroyWindow(doomed);
  EXPECT_FALSE(PostMessage(doomed, 3, 0, 0));
  Pump();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].to, other);
  DestroyWindow(other);
}

TEST_F(Windows, SendMessageToOwnWindowCallsTheProcedureAtOnce) {
  const HWND hwnd = CreateWindowHandle("w", Recorder(815));
  // 815 comes straight back from the recorder with no pump in between.
  EXPECT_EQ(SendMessage(hwnd, 29798, 0, 0), 815);
  ASSERT_EQ(seen().size(), 1u);
  DestroyWindow(hwnd);
  EXPECT_EQ(SendMessage(hwnd, 29798, 0, 0), 0);
}

TEST_F(Windows, HookHandsOnWhatItDoesNotHandleAndUnhookRestores) {
  // The recorder answers -1 so messages handed on to it can be told from the hook's 1.
  const HWND hwnd = CreateWindowHandle("FormCommX", Recorder(-1));
  WndProc original;
  int hooked = 0;
  // SetWindowProc answers the procedure it replaces; the hook calls it for messages outside 1361
  // to 1482.
  original = SetWindowProc(hwnd, [&](HWND h, uint32_t m, WPARAM w, LPARAM l) -> LRESULT {
    if (m >= 1361 && m <= 1482) {
      ++hooked;
      return 1;
    }
    return original(h, m, w, l);
  });
  ASSERT_TRUE(original);
  EXPECT_EQ(SendMessage(hwnd, 1440, 0, 0), 1);
  EXPECT_EQ(SendMessage(hwnd, 1500, 0, 0), -1);  // handed on to the original
  EXPECT_EQ(hooked, 1);
  // Only the 1500 message reached the recorder.
  EXPECT_EQ(seen().size(), 1u);

  // Unhooking from inside the hook itself is safe.
  SetWindowProc(hwnd, [&](HWND, uint32_t, WPARAM, LPARAM) -> LRESULT {
    // The hook puts the original back while it is running; getting a non-empty procedure back,
    // itself, makes it answer 2.
    WndProc self = SetWindowProc(hwnd, original);
    return self ? 2 : 0;
  });
  EXPECT_EQ(SendMessage(hwnd, 1440, 0, 0), 2);
  // The original is in place again, so this send reaches the recorder.
  EXPECT_EQ(SendMessage(hwnd, 1440, 0, 0), -1);
  // An unknown handle gives an empty procedure back.
  EXPECT_FALSE(SetWindowProc(4711, original));
  DestroyWindow(hwnd);
}

TEST_F(Windows, HandlesGrowAndAreNeverReused) {
  HWND last = 0;
  for (int i = 0; i < 50; ++i) {
    const HWND h = CreateWindowHandle("w", Recorder());
    // Each new handle is larger than the last, even though the previous window was destroyed.
    ASSERT_GT(h, last);
    last = h;
    DestroyWindow(h);
  }
}

TEST_F(Windows, EnumListsTitledWindowsInCreationOrder) {
  const HWND a = CreateWindowHandle("alpha", Recorder());
  // The untitled window is left out of the list.
  const HWND untitled = CreateWindowHandle("", Recorder());
  const HWND b = CreateWindowHandle("beta", Recorder());
  auto list = EnumTopWindows();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].hwnd, a);
  EXPECT_EQ(list[0].title, "alpha");
  EXPECT_EQ(list[1].hwnd, b);
  DestroyWindow(a);
  list = EnumTopWindows();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "beta");
  DestroyWindow(untitled);
  DestroyWindow(b);
}

TEST(WindowsDeepHome, ASessionFolderTooDeepForASocketAddressStillWorks) {
  fltest::TempHome home;
  // Two 60-character folders below the home make the runtime folder's path too long for a Unix
  // socket address.
  const std::string deep = home.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  // Points the home at the deep folder, and the session reset lets the new folder be used.
  setenv("FERNLINK_HOME", deep.c_str(), 1);
  ResetSessionForTests();
  int got = 0;
  const HWND hwnd = CreateWindowHandle("deep", [&](HWND, uint32_t, WPARAM, LPARAM l) {
    got = l;
    return 0;
  });
  // On failure the errno text is printed.
  ASSERT_GT(hwnd, 0) << strerror(errno);
  EXPECT_EQ(GetWindowText(hwnd), "deep");
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(RuntimeDir())) {
    if (entry.is_socket()) ++sockets;
  }
  // Exactly one socket is created in the runtime folder.
  EXPECT_EQ(sockets, 1);
  // Another process reaches the window through that folder too.
  const pid_t child = fork();
  // The child posts lparam 42 and reports success through its exit code; _exit skips the atexit
  // handlers and stream flushes the child inherited.
  if (child == 0) _exit(PostMessage(hwnd, 1, 0, 42) ? 0 : 1);
  // The parent pumps until the message arrives, bounded by 5000.
  EXPECT_TRUE(PumpUntil([&] { return got == 42; }, 5000));
  int status = -1;
  waitpid(child, &status, 0);
  // Status 0 means the child exited normally with code 0.
  EXPECT_EQ(status, 0);
  DestroyWindow(hwnd);
  // Restores the home for later tests.
  setenv("FERNLINK_HOME", home.path().c_str(), 1);
  ResetSessionForTests();
}

// What is planted where the window table should be: never followed, never
// used unless it is our own file.
struct PlantedTable {
  // Shown as the test's name.
  const char* name;
  // Planting needs root; for other users the test is skipped.
  bool needs_root;
  // Puts something at the table path, the first argument; the second is the file that must stay
  // untouched.
  std::function<void(const std::string& table, const std::string& elsewhere)> plant;
};

// Lets gtest print a case by its name.
void PrintTo(const PlantedTable& c, std::ostream* os) { *os << c.name; }

class PlantedWindowTable : public ::testing::TestWithParam<PlantedTable> {};

TEST_P(PlantedWindowTable, IsRefused) {
  const PlantedTable& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  fltest::TempHome home;
  const std::string elsewhere = home.path() + "/elsewhere";
  { std::ofstream(elsewhere) << "theirs"; }
  // Planted before any window exists in this home.
  c.plant(RuntimeDir() + "/windows", elsewhere);
  // An ASSERT failing inside plant only returns from the lambda, so the test stops here.
  if (HasFatalFailure()) return;
  // Cleared so that only CreateWindowHandle can set it.
  errno = 0;
  EXPECT_EQ(CreateWindowHandle("Sony Ericsson K800i 351234567890123", [](auto...) { return 0; }),
            0);
  // Any of these three reasons counts as a refusal.
  EXPECT_TRUE(errno == ELOOP || errno == EACCES || errno == EISDIR) << strerror(errno);
  std::ifstream in(elsewhere);
  std::string content;
  std::getline(in, content);
  // The file behind the link was not written to.
  EXPECT_EQ(content, "theirs");
  // No window was recorded.
  EXPECT_TRUE(EnumTopWindows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedWindowTable,
    ::testing::Values(
        PlantedTable{"LinkToAFile", false,
                     [](const std::string& table, const std::string& elsewhere) {
                       // A link to the existing file.
                       ASSERT_EQ(symlink(elsewhere.c_str(), table.c_str()), 0);
                     }},
        PlantedTable{"LinkToNothing", false,
                     [](const std::string& table, const std::string& elsewhere) {
                       // A dangling link: its target does not exist.
                       ASSERT_EQ(symlink((elsewhere + "-new").c_str(), table.c_str()), 0);
                     }},
        PlantedTable{"FileOfAnotherUser", true,
                     [](const std::string& table, const std::string&) {
                       { std::ofstream(table) << ""; }
                       // A world-writable empty file given to a spare user id.
                       ASSERT_EQ(chmod(table.c_str(), 0666), 0);
                       ASSERT_EQ(chown(table.c_str(), fltest::SpareUid(6), fltest::SpareUid(6)), 0);
                     }},
        PlantedTable{"AFolder", false,
                     [](const std::string& table, const std::string&) {
                       // A folder in place of the file.
                       ASSERT_EQ(mkdir(table.c_str(), 0700), 0);
                     }}),
    [](const ::testing::TestParamInfo<PlantedTable>& p) { return std::string(p.param.name); });

TEST_F(Windows, TableAndSocketArePrivate) {
  const HWND hwnd = CreateWindowHandle("w", Recorder());
  ASSERT_GT(hwnd, 0);
  const std::string dir = RuntimeDir();
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The runtime folder is open to its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int sockets = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
    SCOPED_TRACE(entry.path());
    // Every entry, the socket included, is read-write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (S_ISSOCK(st.st_mode)) ++sockets;
  }
  EXPECT_EQ(sockets, 1);
  ASSERT_EQ(stat((dir + "/windows").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DestroyWindow(hwnd);
}

}  // namespace
}  // namespace platform
