// The status window under a real X server (Xvfb) while a real probe runs
// against a simulated phone (flphonesim), and ovCommX without a usable
// display.
//
// How it is observed: the lamps and the log are read from the widgets of a
// CommServer that runs in this process with its Qt view on the Xvfb
// display: they are what the view draws, and every colour a lamp takes on
// screen is recorded as it is drawn (nothing is added to the program for
// the test). That the real ovCommX process opens its windows on the display
// is checked through the X server itself, as any X client sees them
// (window titles and map state). The headless runs check that the program
// probes and answers as before and never loads Qt's X plugin.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QSignalSpy>
#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "commserver/comm_server.h"
#include "commserver/modcomm_link.h"
#include "commserver/qt/status_window_view.h"
#include "platform/event_loop.h"
#include "platform/qt/gui_start.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "portdiscovery/com_subs.h"
#include "tests/e2e_status_window/xvfb.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

// The Qt application started here lives until the process ends, as in the
// program, so fontconfig's caches are never freed: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace ovcomm;

// One X server for the whole run.
fltest::Xvfb* g_xvfb = nullptr;
std::string g_xvfb_error;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static fltest::Xvfb xvfb;
    if (xvfb.Start(&g_xvfb_error)) {
      g_xvfb = &xvfb;
      setenv("DISPLAY", xvfb.display().c_str(), 1);
    }
  }
  void TearDown() override {
    if (g_xvfb != nullptr) g_xvfb->Stop();
  }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Whether the process has a library whose file name contains `name` mapped.
bool Mapped(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}
// Qt's X platform plugin: loaded once Qt drew on an X display.
bool LoadedQtXPlugin(pid_t pid) { return Mapped(pid, "libqxcb"); }

bool ViewableWindowTitled(const std::string& prefix) {
  for (const fltest::XWindow& w : fltest::TopLevelWindows(g_xvfb->display())) {
    if (w.viewable && w.title.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

class StatusWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    caller = recorder.NewWindow("Fernlink test caller");
    ASSERT_NE(caller, 0);
  }
  void RequireXvfb() {
    if (g_xvfb == nullptr && access(fltest::kXvfbPath, X_OK) != 0) GTEST_SKIP() << g_xvfb_error;
    ASSERT_NE(g_xvfb, nullptr) << g_xvfb_error;
  }
  void StartPhone() {
    std::string error;
    ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error))
        << error;
  }
  // Starts ovCommX for the caller window; its main window, 0 when it did not report.
  platform::HWND StartServer() {
    std::string error;
    EXPECT_TRUE(server.Start({fltest::BinDir() + "/ovCommX", std::to_string(caller)}, &error))
        << error;
    const auto ready = recorder.WaitFor(caller, WM_ovCommServerReady, fltest::kProcessDeadlineMs);
    return ready ? ready->wparam : 0;
  }
  // Asks for the phone's port, shown, and waits for the phone to be found.
  void ProbeShown(platform::HWND main_window) {
    ASSERT_TRUE(platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                                      static_cast<int32_t>(static_cast<uint32_t>(phone.com()) |
                                                           kAddShow | (1u << kAddScanShift))));
    const auto added = recorder.WaitFor(caller, WM_ovCommAddInstanceCfm, 10000);
    ASSERT_TRUE(added.has_value()) << "no 1362";
    const auto found = recorder.WaitFor(caller, WM_ovCommConnectInd, fltest::kProcessDeadlineMs);
    ASSERT_TRUE(found.has_value()) << "no 1475: the phone was not found";
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
  fltest::Program server;
  fltest::MessageRecorder recorder;
  platform::HWND caller = 0;
};

TEST_F(StatusWindowE2E, OvCommXOpensItsStatusWindowsOnTheDisplay) {
  RequireXvfb();
  ASSERT_TRUE(common::WriteRegValue(platform::registry::kCurrentUser, kCommServerKey, "Show", "1"));
  StartPhone();
  platform::HWND main_window = 0;
  {
    const ScopedEnv platform_name("QT_QPA_PLATFORM", std::nullopt);  // the X display, not offscreen
    main_window = StartServer();
  }
  ASSERT_NE(main_window, 0) << server.err();
  ProbeShown(main_window);
  const std::string port_title = "COM" + std::to_string(phone.com()) + " - Sony Ericsson K800i [";
  EXPECT_TRUE(fltest::WaitFor([&] { return ViewableWindowTitled(port_title); }))
      << "no window \"" << port_title << "...\" mapped on " << g_xvfb->display();
  EXPECT_TRUE(ViewableWindowTitled("FormovCommX")) << "the main window (Show=1) is not mapped";
  EXPECT_TRUE(LoadedQtXPlugin(server.pid()));
  EXPECT_TRUE(server.running()) << server.err();
}

// ovCommX where nothing can be drawn: it probes and answers as before.
struct HeadlessCase {
  const char* name;
  bool dead_display;  // DISPLAY names a display nobody serves; otherwise unset
};

void PrintTo(const HeadlessCase& c, std::ostream* out) { *out << c.name; }

class HeadlessOvCommX : public StatusWindowE2E,
                        public ::testing::WithParamInterface<HeadlessCase> {};

TEST_P(HeadlessOvCommX, ProbesAndAnswersWithItsWindowsShownButNotDrawn) {
  ASSERT_TRUE(common::WriteRegValue(platform::registry::kCurrentUser, kCommServerKey, "Show", "1"));
  StartPhone();
  platform::HWND main_window = 0;
  {
    const ScopedEnv display(
        "DISPLAY", GetParam().dead_display ? std::optional(fltest::DeadDisplay()) : std::nullopt);
    const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    const ScopedEnv platform_name("QT_QPA_PLATFORM", std::nullopt);
    main_window = StartServer();
  }
  ASSERT_NE(main_window, 0) << server.err();
  ProbeShown(main_window);
  EXPECT_TRUE(platform::IsWindowVisible(main_window)) << "the model shows the window";
  EXPECT_TRUE(server.running()) << server.err();
  EXPECT_FALSE(LoadedQtXPlugin(server.pid())) << "Qt was started without a display";
  if (!GetParam().dead_display) {
    EXPECT_FALSE(Mapped(server.pid(), "libQt6Core")) << "Qt was loaded without a display";
  }
  EXPECT_EQ(server.err().find("qt."), std::string::npos) << server.err();
}

INSTANTIATE_TEST_SUITE_P(Displays, HeadlessOvCommX,
                         ::testing::Values(HeadlessCase{"NoDisplay", false},
                                           HeadlessCase{"DeadDisplay", true}),
                         [](const ::testing::TestParamInfo<HeadlessCase>& c) {
                           return std::string(c.param.name);
                         });

// The window of a port being probed, drawn on the X server in this process.
TEST_F(StatusWindowE2E, AProbeLightsTheLampsAndFillsTheLog) {
  RequireXvfb();
  StartPhone();
  const ScopedEnv platform_name("QT_QPA_PLATFORM", std::nullopt);
  std::vector<commx::StatusWindow*> windows;
  commx::UseStatusWindowViews("status window test");
  commx::ModcommLink link;
  commx::ServerEnv env;
  env.serial = &link;
  env.port_kind = [](const std::string& port) { return portdiscovery::GetComPortKind(port); };
  commx::CommServer cs(env);
  ASSERT_NE(cs.Start("1", false), nullptr);
  commx::covCommx* obj = cs.CreatePortObject();
  ASSERT_NE(obj, nullptr);
  obj->SetComPort(phone.com());
  commx::FormCommX* form = obj->Window();
  form->ShowWindows(true);
  ASSERT_TRUE(platform::GuiStarted()) << "the Xvfb display was not used";
  platform::Pump();
  commx::StatusWindow* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* candidate = qobject_cast<commx::StatusWindow*>(w);
    if (candidate != nullptr && candidate->isVisible()) window = candidate;
  }
  ASSERT_NE(window, nullptr) << "no status window drawn";
  QSignalSpy shown(window, &commx::StatusWindow::lampShown);
  cs.caller_hwnd = caller;

  EXPECT_EQ(obj->CheckComm(CheckForce::kAlways), CheckResult::kIdentified);
  platform::Pump();

  std::vector<uint32_t> state_colours;
  for (const QList<QVariant>& lamp : shown) {
    if (lamp.at(0).toInt() == static_cast<int>(commx::Lamp::kState)) {
      state_colours.push_back(lamp.at(1).toUInt());
    }
  }
  const auto saw = [&](commx::ComState state) {
    return std::find(state_colours.begin(), state_colours.end(), commx::StateColour(state)) !=
           state_colours.end();
  };
  EXPECT_TRUE(saw(commx::ComState::kOpening)) << "dark green while the port opens";
  EXPECT_TRUE(saw(commx::ComState::kReceiving)) << "blue while answers come";
  EXPECT_EQ(window->ShownLamp(commx::Lamp::kState), commx::StateColour(commx::ComState::kOpen));
  // The timers' lamps flash red while their ticks run, then go white.
  const auto a_timer_flashed = [&] {
    std::vector<int> red;
    for (const QList<QVariant>& lamp : shown) {
      const int which = lamp.at(0).toInt();
      if (which == static_cast<int>(commx::Lamp::kState)) continue;
      if (lamp.at(1).toUInt() == commx::kRed) {
        red.push_back(which);
      } else if (lamp.at(1).toUInt() == commx::kWhite &&
                 std::find(red.begin(), red.end(), which) != red.end()) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(fltest::WaitFor([&] {
    platform::Pump();
    return a_timer_flashed();
  })) << "no timer lamp went red and back";
  const QString log = window->ShownLog();
  for (const char* line : {"Open Ok", "< AT", "> ", "Send Con Ind"})
    EXPECT_TRUE(log.contains(QString::fromLatin1(line))) << line << " not in the log:\n"
                                                         << log.toStdString();
  EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Sony Ericsson K800i")))
      << window->windowTitle().toStdString();
  EXPECT_TRUE(fltest::WaitFor([&] {
    platform::Pump();
    return ViewableWindowTitled("COM" + std::to_string(phone.com()) + " - Sony Ericsson");
  })) << "the window is not on the X server";
  cs.UnloadAll();
  commx::FormCommX::SetViewMaker({});
}

}  // namespace
