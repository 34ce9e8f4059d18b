// The phones window as a user sees it: a real X server (Xvfb), the manager
// in this process with its window drawn on the xcb platform, and real comm
// servers probing simulated phones on pseudo-terminals. The phones are
// listed with their icons and columns, a click tests one ("Test ..." then
// "OK"), and a phone unplugged leaves the list. Bluetooth devices the search
// helper reports (paired, not paired, in range only) and a USB phone the
// system knows without a driver are listed with their own icons.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/debug.h"
#include "common/lang_files.h"
#include "common/ovcomm_protocol.h"
#include "common/qt/device_icons.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "conman/conman_main.h"
#include "conman/manager.h"
#include "conman/phones_settings.h"
#include "conman/qt/phones_view.h"
#include "conman/qt/phones_window.h"
#include "platform/device_notifier.h"
#include "platform/event_loop.h"
#include "platform/hardware_keys.h"
#include "platform/qt/qt_event_loop.h"
#include "tests/e2e_status_window/xvfb.h"
#include "tests/support/program.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

// Generous for a loaded CI machine; waits end as soon as their event comes.
constexpr int64_t kPhoneListedMs = 90000;
constexpr int64_t kAnswerMs = 30000;

fltest::Xvfb* g_xvfb = nullptr;

std::string Bin(const std::string& name) { return fltest::BinDir() + "/" + name; }

class PhonesWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (g_xvfb == nullptr) GTEST_SKIP() << "no X server for this run";
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    common::InitDebug();
    common::GetInfos();
  }
  void TearDown() override {
    common::ResetLangfile();
    // Comm servers still scanning for a phone of this session that is gone.
    for (const pid_t pid : fltest::SessionProcesses(home_.path(), "ovCommX")) kill(pid, SIGKILL);
  }

  // The listed row of a port ("COMn" in the port column), -1 when none.
  static int RowOfPort(const conman::FormPhonesSettings& form, int port) {
    const std::string com = "COM" + std::to_string(port);
    for (size_t r = 0; r < form.rows().size(); ++r) {
      if (form.rows()[r].cells[static_cast<size_t>(conman::PhonesColumn::kPort)] == com) {
        return static_cast<int>(r);
      }
    }
    return -1;
  }

  // The manager's view and device notices, alive while a test uses them.
  struct ShownWindow {
    std::shared_ptr<void> view_handle;
    std::unique_ptr<platform::DeviceNotifier> notifier;
    conman_qt::PhonesView* view = nullptr;
    conman_qt::PhonesWindow* window = nullptr;
  };
  // Loads `manager` in this process with its phones window on the X server;
  // the window shows once start-up has looked at the ports.
  static void StartWithWindow(conman::Manager& manager, ShownWindow* shown) {
    shown->view_handle = conman_qt::AttachPhonesView(manager);
    conman_qt::PhonesView* view = static_cast<conman_qt::PhonesView*>(shown->view_handle.get());
    shown->view = view;
    ASSERT_TRUE(manager.Load(true));
    shown->notifier = std::make_unique<platform::DeviceNotifier>(
        manager.hwnd(), platform::DeviceNotifier::Options{});
    platform::PumpUntil([&] { return view->window() != nullptr; }, kAnswerMs);
    ASSERT_NE(view->window(), nullptr) << "the window was not drawn on " << g_xvfb->display();
    shown->window = view->window();
  }

  fltest::TempHome home_;
};

TEST_F(PhonesWindowE2E, SimulatedPhonesAreListedTestedAndLeaveWhenUnplugged) {
  // Every search on, detail view (the port column names the rows).
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"SearchOn", "31"}, {"Details", "1"}}) {
    ASSERT_TRUE(
        common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name, value));
  }
  struct Phone {
    const char* profile;
    const char* kind;
    conman::DeviceIcon icon;
    const char* manufacturer;
    phonesim::SimProcess sim;
  };
  Phone phones[] = {
      {"k800i", "usb", conman::DeviceIcon::kUsb, "Sony Ericsson", {}},
      {"s65", "serial", conman::DeviceIcon::kSerial, "Siemens", {}},
      {"motorola", "irda", conman::DeviceIcon::kInfrared, "Motorola", {}},
      {"n79", "bluetooth", conman::DeviceIcon::kBluetoothPort, "Nokia", {}},
  };
  for (Phone& p : phones) {
    std::string error;
    ASSERT_TRUE(p.sim.Start(Bin("flphonesim"), {"--profile", p.profile, "--kind", p.kind}, &error))
        << error;
  }

  conman::Manager manager(conman::ProgramEnv());
  ShownWindow shown;
  ASSERT_NO_FATAL_FAILURE(StartWithWindow(manager, &shown));
  conman_qt::PhonesWindow& window = *shown.window;
  EXPECT_EQ(QGuiApplication::platformName(), "xcb");
  EXPECT_TRUE(window.isVisible());
  const conman::FormPhonesSettings& form = window.form();
  QTreeWidget& list = *window.list();

  // Every phone is listed with its kind's icon, maker and port.
  auto all_listed = [&] {
    for (const Phone& p : phones) {
      const int row = RowOfPort(form, p.sim.com());
      if (row < 0 || form.rows()[static_cast<size_t>(row)].cells[2].empty()) return false;
    }
    return true;
  };
  ASSERT_TRUE(platform::PumpUntil(all_listed, kPhoneListedMs))
      << "listed: " << form.rows().size() << " rows";
  ASSERT_EQ(list.topLevelItemCount(), static_cast<int>(form.rows().size()));
  for (const Phone& p : phones) {
    const int row = RowOfPort(form, p.sim.com());
    const conman::PhoneRow& model_row = form.rows()[static_cast<size_t>(row)];
    EXPECT_EQ(model_row.icon, p.icon) << p.profile;
    QTreeWidgetItem* item = list.topLevelItem(row);
    // The maker as the phone spells it.
    EXPECT_EQ(item->text(2).toUpper(), QString(p.manufacturer).toUpper()) << p.profile;
    EXPECT_FALSE(item->text(3).isEmpty()) << p.profile;
    EXPECT_EQ(item->text(static_cast<int>(conman::PhonesColumn::kPort)).toStdString(),
              "COM" + std::to_string(p.sim.com()));
    EXPECT_EQ(item->icon(0).pixmap(16).toImage(), common_qt::PhoneIcon(p.icon).pixmap(16).toImage())
        << p.profile;
  }

  // A click selects the USB phone; its menu's "Test Com" tests the port.
  const int usb_port = phones[0].sim.com();
  const QRect rect = list.visualItemRect(list.topLevelItem(RowOfPort(form, usb_port)));
  QMenu* popped = nullptr;
  window.popup_menu = [&](QMenu* menu, QPoint) { popped = menu; };
  QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, rect.center());
  ASSERT_EQ(popped, window.menu(conman::PhonesMenu::kMore));
  QAction* test = popped->findChild<QAction*>("mTestCom");
  if (test == nullptr) {
    for (QAction* a : popped->actions()) {
      if (a->objectName() == "mTestCom") test = a;
    }
  }
  ASSERT_NE(test, nullptr);
  ASSERT_TRUE(test->isVisible());
  test->trigger();
  auto test_cell = [&] {
    const int row = RowOfPort(form, usb_port);
    return row < 0 ? QString("<gone>") : list.topLevelItem(row)->text(1);
  };
  EXPECT_EQ(test_cell(), "Test ...");
  EXPECT_FALSE(list.isColumnHidden(static_cast<int>(conman::PhonesColumn::kTest)));
  EXPECT_TRUE(platform::PumpUntil([&] { return test_cell() == "OK"; }, kAnswerMs))
      << "test column: " << test_cell().toStdString();

  // Unplugged: the serial phone's row goes, the others stay.
  const int serial_port = phones[1].sim.com();
  phones[1].sim.Stop();
  EXPECT_TRUE(platform::PumpUntil([&] { return RowOfPort(form, serial_port) < 0; }, kAnswerMs));
  EXPECT_EQ(list.topLevelItemCount(), static_cast<int>(form.rows().size()));
  EXPECT_GE(RowOfPort(form, usb_port), 0);

  manager.Unload();
  EXPECT_EQ(shown.view->window(), nullptr);
}

TEST_F(PhonesWindowE2E, HelperBluetoothDevicesAndADriverlessUsbPhoneAreListedWithTheirIcons) {
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"SearchOn", "31"}, {"Details", "1"}, {"ShowBT", "2"}, {"ShowUSB", "1"}}) {
    ASSERT_TRUE(
        common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name, value));
  }
  // A phone on the USB bus that the system knows but has no driver for: a
  // device key of class "USB" without "Driver", as the hardware keys show it.
  const std::string usb_key = std::string(platform::kEnumUsbKey) + "\\VID_0421&PID_0802\\E2E1";
  for (const auto& [name, value] :
       std::map<std::string, std::string>{{"DeviceDesc", "Nokia 6230i"}, {"Class", "USB"}}) {
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, usb_key, name, value));
  }

  conman::Manager manager(conman::ProgramEnv());
  ShownWindow shown;
  ASSERT_NO_FATAL_FAILURE(StartWithWindow(manager, &shown));
  conman_qt::PhonesWindow& window = *shown.window;
  const conman::FormPhonesSettings& form = window.form();
  QTreeWidget& list = *window.list();

  // The search helper's items: paired with its port, not paired, in range
  // only. No phone answers on the paired device's port: it is only recorded.
  constexpr int kPairedPort = 77;
  manager.AddHelperBtDevices(
      "Nokia N79 [001BAF010203] <COM77|(Sony Ericsson K800i [0012EE040506])|"
      "-(Siemens S65 [0001E3070809])");

  struct Expected {
    conman::DeviceIcon icon;
    const char* manufacturer;
    const char* model;
    std::string port;  // the port column: the port, else the link's kind
    const char* identity;
  };
  const Expected expected[] = {
      {conman::DeviceIcon::kBluetoothPort, "Nokia", "N79", "COM" + std::to_string(kPairedPort),
       "001BAF010203"},
      {conman::DeviceIcon::kBluetoothNotPaired, "Sony Ericsson", "K800i", "Bluetooth",
       "0012EE040506"},
      {conman::DeviceIcon::kBluetoothInRange, "Siemens", "S65", "Bluetooth", "0001E3070809"},
      {conman::DeviceIcon::kUsbNoDriver, "Nokia", "6230i", "USB", ""},
  };
  auto row_of = [&](const Expected& e) {
    for (size_t r = 0; r < form.rows().size(); ++r) {
      const conman::PhoneRow& row = form.rows()[r];
      if (row.icon == e.icon && row.cells[2] == e.manufacturer && row.cells[3] == e.model) {
        return static_cast<int>(r);
      }
    }
    return -1;
  };
  auto listing = [&] {
    std::string text;
    for (const conman::PhoneRow& row : form.rows()) {
      text += "\n  " + std::to_string(static_cast<int>(row.icon));
      for (const std::string& cell : row.cells) text += " | " + cell;
    }
    return text;
  };
  // The driverless phone comes with the supervisor's slow USB round.
  ASSERT_TRUE(platform::PumpUntil(
      [&] {
        for (const Expected& e : expected) {
          if (row_of(e) < 0) return false;
        }
        return true;
      },
      kPhoneListedMs))
      << "listed:" << listing();
  // A few more supervisor rounds change none of them.
  platform::PumpFor(3000);
  ASSERT_EQ(list.topLevelItemCount(), static_cast<int>(form.rows().size()));
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.manufacturer) + " " + e.model);
    const int row = row_of(e);
    ASSERT_GE(row, 0) << "listed:" << listing();
    const conman::PhoneRow& model_row = form.rows()[static_cast<size_t>(row)];
    EXPECT_EQ(model_row.cells[static_cast<size_t>(conman::PhonesColumn::kPort)], e.port);
    EXPECT_EQ(model_row.cells[static_cast<size_t>(conman::PhonesColumn::kIdentity)], e.identity);
    // The window shows the same row: texts of every column and the kind's icon.
    QTreeWidgetItem* item = list.topLevelItem(row);
    for (int c = 2; c < static_cast<int>(conman::kPhonesColumnCount); ++c) {
      EXPECT_EQ(item->text(c).toStdString(), model_row.cells[static_cast<size_t>(c)])
          << "column " << c;
    }
    EXPECT_EQ(item->icon(0).pixmap(16).toImage(),
              common_qt::PhoneIcon(e.icon).pixmap(16).toImage());
  }
  // The nine kinds have icons of their own.
  EXPECT_NE(common_qt::PhoneIcon(conman::DeviceIcon::kBluetoothNotPaired).pixmap(16).toImage(),
            common_qt::PhoneIcon(conman::DeviceIcon::kBluetoothInRange).pixmap(16).toImage());

  manager.Unload();
  EXPECT_EQ(shown.view->window(), nullptr);
}

// Sets an environment variable for one scope, or unsets it (null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// True when a top-level window of the display is titled `title`.
bool DisplayHasWindowTitled(const std::string& display, const std::string& title) {
  for (const fltest::XWindow& w : fltest::TopLevelWindows(display)) {
    if (w.title == title && w.viewable) return true;
  }
  return false;
}

// ovConMan itself: with a display its window appears there; without one
// (none named, or one that does not answer) it runs on headless and ends
// when asked.
TEST(PhonesWindowProcess, ManagerShowsItsWindowOnADisplayAndRunsHeadlessWithout) {
  struct Case {
    const char* what;
    const char* display;  // null: unset; "xvfb": the test run's server
  };
  const Case cases[] = {{"no DISPLAY", nullptr}, {"dead display", "dead"}, {"Xvfb", "xvfb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool live = std::string(c.display == nullptr ? "" : c.display) == "xvfb";
    if (live && g_xvfb == nullptr) continue;
    fltest::TempHome home;
    const std::string dead = fltest::DeadDisplay();
    const bool is_dead = std::string(c.display == nullptr ? "" : c.display) == "dead";
    const ScopedEnv display("DISPLAY", live      ? g_xvfb->display().c_str()
                                       : is_dead ? dead.c_str()
                                                 : c.display);
    const ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    // Under LeakSanitizer: fontconfig's caches live until the process ends
    // and are never freed; not a leak of ours.
    const std::string suppressions = home.path() + "/lsan-suppressions";
    std::ofstream(suppressions) << "leak:libfontconfig.so\n";
    const std::string lsan = "suppressions=" + suppressions;
    const ScopedEnv lsan_options("LSAN_OPTIONS", lsan.c_str());
    fltest::Program manager;
    std::string error;
    ASSERT_TRUE(manager.Start({Bin("ovConMan"), "show"}, &error)) << error;
    // Published: other programs (and "exit") can find it.
    EXPECT_TRUE(platform::PumpUntil(
        [] {
          return !common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "hWndMain")
                      .empty();
        },
        kAnswerMs))
        << manager.err();
    if (live) {
      EXPECT_TRUE(platform::PumpUntil(
          [&] { return DisplayHasWindowTitled(g_xvfb->display(), "Fernlink Connection Manager"); },
          kAnswerMs))
          << manager.err();
    } else {
      // Past start-up, which shows the window: still running.
      platform::PumpFor(3000);
    }
    EXPECT_TRUE(manager.running()) << manager.err();
    fltest::Program exit_command;
    ASSERT_TRUE(exit_command.Start({Bin("ovConMan"), "exit"}, &error)) << error;
    EXPECT_TRUE(exit_command.Wait());
    EXPECT_TRUE(manager.Wait(kAnswerMs)) << "the manager did not end when asked";
    EXPECT_EQ(manager.exit_code(), 0) << manager.err();
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no X server.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  fltest::Xvfb xvfb;
  std::string error;
  std::unique_ptr<QApplication> app;
  if (xvfb.Start(&error)) {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    static char name[] = "e2e_phones_window_tests";
    static char platform_switch[] = "-platform";
    static char xcb[] = "xcb";
    static char* qt_argv[] = {name, platform_switch, xcb, nullptr};
    static int qt_argc = 3;
    app = std::make_unique<QApplication>(qt_argc, qt_argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::UseQtEventLoop();
    g_xvfb = &xvfb;
  } else {
    std::fprintf(stderr, "e2e_phones_window_tests: %s\n", error.c_str());
  }
  const int result = RUN_ALL_TESTS();
  if (app != nullptr) {
    platform::StopUsingQtEventLoop();
    app.reset();
  }
  xvfb.Stop();
  return result;
}
