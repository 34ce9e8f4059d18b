// The keypad window in a real X session (Xvfb) against the real connection
// manager, comm server and a simulated K800i. The window runs in this
// process on the xcb platform; QTest synthesizes the clicks and key presses,
// and the phone's transcript must hold exactly the key commands they stand
// for, in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTextEdit>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/process_subs.h"
#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_tool_tip3.h"
#include "keytap/key_table.h"
#include "keytap/qt/keytap_app.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/qt/qt_event_loop.h"
#include "tests/e2e_conman/built_manager.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int64_t kLinkedMs = 90000;
bool g_have_display = false;

class KeytapWindowX : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!g_have_display) GTEST_SKIP() << kXvfb << " is missing: no X server to run the window on";
  }
  void TearDown() override {
    app_.reset();
    for (const char* program : {"ovConMan", "ovCommX"}) {
      for (const pid_t pid : fltest::SessionProcesses(home_.path(), program)) kill(pid, SIGKILL);
    }
  }

  void StartPhone(bool locked = false) {
    std::vector<std::string> args = {"--profile", "k800i", "--com",        "5",
                                     "--kind",    "usb",   "--transcript", transcript_};
    if (locked) args.push_back("--locked");
    std::string error;
    ASSERT_TRUE(phone_.Start(fltest::BinDir() + "/flphonesim", args, &error)) << error;
  }

  // Starts the program's window and waits for the link its first list makes.
  void StartKeypad() {
    app_ = std::make_unique<keytap::KeytapApp>(
        fltest::BuiltManagerControlOptions("Fernlink Keytap"), fltest::BinDir());
    app_->Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app_->view()));
    keytap::FormRemote& form = app_->form();
    int64_t last_try = platform::TickCount();
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
          if (form.link_state() == keytap::LinkState::kConnected && !form.KeyList().empty()) {
            return true;
          }
          // A link tried before the port was ready is tried again by the
          // connect key, which sends nothing of its own.
          if (form.link_state() == keytap::LinkState::kIdle && !form.picker().items().empty() &&
              platform::TickCount() - last_try > 2000) {
            last_try = platform::TickCount();
            form.SendKeyToPhone(keytap::kKeyConnectOnly, true);
          }
          return false;
        },
        kLinkedMs))
        << "never linked; status " << form.status_bar().text_no;
  }

  void Click(const char* button) {
    QAbstractButton* b = app_->view().KeyButtonNamed(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&app_->view(), key, modifiers);
  }
  void Type(char c) { QTest::keyClick(&app_->view(), c); }

  std::vector<std::string> Transcript() const {
    std::vector<std::string> commands;
    std::ifstream in(transcript_);
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t', line.find('\t') + 1);
      if (tab != std::string::npos) commands.push_back(line.substr(tab + 1));
    }
    return commands;
  }
  std::vector<std::string> KeyCommands() const {
    std::vector<std::string> keys;
    for (const std::string& c : Transcript()) {
      if (c.starts_with("AT*EKSE=") || c.starts_with("AT+CKPD=") || c.starts_with("AT*EKEY=1")) {
        keys.push_back(c);
      }
    }
    return keys;
  }
  // Waits until the transcript holds `n` key commands.
  std::vector<std::string> WaitForKeys(size_t n) {
    platform::PumpUntil([&] { return KeyCommands().size() >= n; }, 20000);
    return KeyCommands();
  }

  fltest::TempHome home_;
  std::string transcript_ = home_.path() + "/k800i.transcript";
  phonesim::SimProcess phone_;
  std::unique_ptr<keytap::KeytapApp> app_;
};

// The whole conversation from the preparation on: the preparation, the lock
// check (and the unlock of a locked keypad), then one command per click or
// key, in the order they were given.
TEST_P(KeytapWindowX, ClicksAndKeysReachThePhoneAsTheirCommandsInOrder) {
  const bool locked = GetParam();
  StartPhone(locked);
  ASSERT_NO_FATAL_FAILURE(StartKeypad());
  const std::string hang_up =
      keytap::KeyListed(app_->form().KeyList(), ",E") ? "AT*EKEY=1,\"E\",2" : "AT*EKEY=1,\":R\",2";

  Click("Button(5)");
  Click("ButtonUp");
  Click("ButtonL");
  Key(Qt::Key_Up);
  Key(Qt::Key_Up, Qt::ControlModifier);
  Type('a');
  Key(Qt::Key_Return, Qt::ShiftModifier);
  Key(Qt::Key_F12);
  Key(Qt::Key_Escape);
  Key(Qt::Key_Delete);

  std::vector<std::string> expected = {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT*EKEY=?",
                                       "AT+CLCK=\"CS\",2"};
  if (locked) expected.push_back("AT+CLCK=\"CS\",0");
  for (const std::string& key :
       {std::string("AT*EKSE=53"), std::string("AT+CKPD=\"^\""), std::string("AT+CKPD=\"[\""),
        std::string("AT+CKPD=\"^\""), std::string("AT+CKPD=\"u\""), std::string("AT*EKSE=97"),
        std::string("AT*EKSE=13"), std::string("AT+CKPD=\":D\""), hang_up,
        std::string("AT+CKPD=\"c\"")}) {
    expected.push_back(key);
  }
  WaitForKeys(10);
  const std::vector<std::string> all = Transcript();
  size_t from = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "ATE0") from = i;  // the last preparation is the link's
  }
  ASSERT_LT(from, all.size()) << "no preparation in the transcript";
  EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()),
            expected);
  // The echo box shows what was sent; the status bar says connected.
  EXPECT_NE(app_->view().echo_box()->toPlainText().indexOf(QStringLiteral("5")), -1);
  EXPECT_EQ(app_->form().status_bar().text_no, keytap::kTextConnected);
}

INSTANTIATE_TEST_SUITE_P(Keypad, KeytapWindowX, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Locked") : std::string("Unlocked");
                         });

TEST_P(KeytapWindowX, MacroRecordedThroughItsMenuReplaysTheSameCommands) {
  StartPhone(GetParam());
  ASSERT_NO_FATAL_FAILURE(StartKeypad());
  keytap::KeypadView& view = app_->view();
  const size_t before = KeyCommands().size();

  // Slot 2: its small button opens the menu; "Record".
  QTest::mouseClick(view.MacroMenuButton(1), Qt::LeftButton);
  ASSERT_TRUE(view.macro_menu()->isVisible());
  view.macro_menu()->actions().at(0)->trigger();
  view.macro_menu()->hide();
  Click("Button(1)");
  Click("Button(2)");
  Click("ButtonEnter");
  Key(Qt::Key_F8);  // stops the recording
  ASSERT_EQ(WaitForKeys(before + 3).size(), before + 3);

  QTest::mouseClick(view.MacroButton(1), Qt::LeftButton);
  std::vector<std::string> keys = WaitForKeys(before + 6);
  keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(before));
  const std::vector<std::string> once = {"AT*EKSE=49", "AT*EKSE=50", "AT+CKPD=\":J\""};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(keys, twice);
}

// Starts Xvfb on a free display; its pid, 0 when it did not come up.
pid_t StartXvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (pid < 0 || number.empty()) {
    if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    return 0;
  }
  *display = ":" + number;
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strstr(argv[i], "list_tests");
  struct stat st {};
  pid_t xvfb = 0;
  if (!listing && stat(kXvfb, &st) == 0) {
    std::string display;
    xvfb = StartXvfb(&display);
    if (xvfb == 0) {
      std::fprintf(stderr, "e2e_keytap_x_tests: %s did not start\n", kXvfb);
      return 1;
    }
    setenv("DISPLAY", display.c_str(), 1);
    g_have_display = true;
  }
  qputenv("QT_QPA_PLATFORM", g_have_display ? "xcb" : "offscreen");
  int code = 0;
  {
    QApplication app(argc, argv);
    platform::UseQtEventLoop();
    code = RUN_ALL_TESTS();
    platform::StopUsingQtEventLoop();
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
  return code;
}
