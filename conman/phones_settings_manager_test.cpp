// The phones window's commands through the real manager, in-process: fake
// comm servers, the session's registry, the virtual clock.
#include "conman/phones_settings_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/ovcomm_protocol.h"
#include "conman/manager_test_fixture.h"
#include "conman/phones_settings.h"

namespace conman::testing {
namespace {

// Each test starts a real Manager through ManagerTest, whose fake comm servers answer the port
// scans. The language folders point at a directory with no language file, so the texts are the
// built-in English ones such as "Test ..." and "OK".
class PhonesWindowCommandsTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
  }
  void TearDown() override {
    ManagerTest::TearDown();
    // The language state is reset after the manager is torn down, so the next test does not
    // inherit these folders.
    common::ResetLangfile();
  }

  // The manager with the phones window shown (which keeps it alive).
  FormPhonesSettings& Shown(Manager& m) {
    // Show creates the form if needed. The pointer stays valid only until the window is unloaded,
    // after which form() returns null.
    m.phones_window().Show();
    FormPhonesSettings* form = m.phones_window().form();
    EXPECT_NE(form, nullptr);
    return *form;
  }
  static int32_t RowOf(const FormPhonesSettings& form, int32_t index) {
    for (size_t r = 0; r < form.rows().size(); ++r) {
      if (form.rows()[r].index == index) return static_cast<int32_t>(r);
    }
    return -1;
  }
  static std::string TestCell(const FormPhonesSettings& form, int32_t index) {
    const int32_t row = RowOf(form, index);
    return row < 0 ? "<not listed>" : form.rows()[static_cast<size_t>(row)].cells[1];
  }
  // A phone found on a USB port through a fake server.
  int32_t FoundPhone(Manager& m, int32_t port) {
    // The report string is what a server sends for a phone connected on COM<port>. The wait ends
    // once the manager has filled the entry from it, which shows as a non-empty IMEI, within 100
    // ms of pumping.
    const int32_t index = m.StartScanThisPort(port, kLinkUsb, ScanMode::kSearch, "", "", false);
    const platform::HWND port_window = servers_.PortWindowOf(port);
    EXPECT_NE(port_window, 0);
    EXPECT_TRUE(servers_.ReportConnected(
        port_window, "COM" + std::to_string(port) + "|Sony Ericsson|K800i|35123|4|115200|3"));
    EXPECT_TRUE(platform::PumpUntil([&] { return !m.table().at(index).IMEI.empty(); }, 100));
    return index;
  }
};

TEST_F(PhonesWindowCommandsTest, TestComAsksTheServerAndTheAnswerShowsThenAgesOut) {
  SetCommServer("SearchOn", "4");
  AddPort(kUsbDevice, 3);
  Manager& m = Start();
  const int32_t index = FoundPhone(m, 3);
  FormPhonesSettings& form = Shown(m);
  ASSERT_NE(RowOf(form, index), -1);
  const int32_t pid = servers_.servers()[0].pid;
  // The requests are counted before the command, so the assertion below sees exactly one new
  // AddInstance request, with 3 in its port bits.
  const size_t requests = servers_.AddInstanceRequests(pid).size();

  form.MouseDownOnRow(RowOf(form, index), false, false);
  form.MenuCommand(PhonesMenuItem::kTestCom);
  EXPECT_EQ(m.table().at(index).RequestState, TestState::kPending);
  EXPECT_EQ(TestCell(form, index), "Test ...");
  ASSERT_EQ(servers_.AddInstanceRequests(pid).size(), requests + 1);
  EXPECT_EQ(servers_.AddInstanceRequests(pid).back() & ovcomm::kAddPortMask, 3u);

  // A second connected report from the same port window is the server's answer to the test, and it
  // turns the cell to "OK".
  ASSERT_TRUE(servers_.ReportConnected(servers_.PortWindowOf(3),
                                       "COM3|Sony Ericsson|K800i|35123|4|115200|3"));
  ASSERT_TRUE(platform::PumpUntil([&] { return TestCell(form, index) == "OK"; }, 100));
  // The supervisor clears the answer after 30 s, and the column goes.
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return m.table().at(index).RequestState == TestState::kNone; }, 40000));
  // Once no row has a test state, the test column's width drops back to 0.
  EXPECT_EQ(TestCell(form, index), "");
  EXPECT_EQ(form.column_widths()[1], 0);
}

TEST_F(PhonesWindowCommandsTest, AnUnansweredTestFailsAfterThirtySeconds) {
  SetCommServer("SearchOn", "4");
  AddPort(kUsbDevice, 3);
  Manager& m = Start();
  const int32_t index = FoundPhone(m, 3);
  FormPhonesSettings& form = Shown(m);
  form.MouseDownOnRow(RowOf(form, index), false, false);
  // The time is taken before the command, so the elapsed time covers the whole request age. With
  // no answer, the state becomes kFailed, shown as "Error (3)", only after kRequestAgeMs has
  // passed.
  const int64_t asked = platform::TickCount();
  form.MenuCommand(PhonesMenuItem::kTestCom);
  ASSERT_TRUE(platform::PumpUntil([&] { return TestCell(form, index) == "Error (3)"; }, 40000));
  EXPECT_GT(platform::TickCount() - asked, kRequestAgeMs);
}

TEST_F(PhonesWindowCommandsTest, SearchBoxesSwitchTheManagersSearch) {
  AddPort(kUsbDevice, 3);
  SetCommServer("SearchOn", "4");
  Manager& m = Start();
  const int32_t index = FoundPhone(m, 3);
  const platform::HWND port_window = servers_.PortWindowOf(3);
  FormPhonesSettings& form = Shown(m);
  ASSERT_NE(RowOf(form, index), -1);

  // Unticking USB leaves a mask of 0. It differs from the default, so it is stored as "0"; the USB
  // row goes, and the port server is told to quit within 50 ms.
  form.SearchBoxChanged(4, false);
  EXPECT_EQ(m.SearchOn(), 0);
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "SearchOn"),
            "0");
  EXPECT_EQ(RowOf(form, index), -1);
  Run(50);
  EXPECT_GE(servers_.messages().Count(port_window, ovcomm::WM_ovCommQuit), 1);

  // Kinds 1, 2 and 8 are ticked, 16 is unticked, and then 4 is ticked: 1 + 2 + 4 + 8 = 15.
  // Unticking 1 then gives 14, and ticking 16 adds nothing.
  for (int32_t kind : {1, 2, 8, 16}) form.SearchBoxChanged(kind, kind != 16);
  form.SearchBoxChanged(4, true);
  EXPECT_EQ(m.SearchOn(), 15);
  form.SearchBoxChanged(1, false);
  form.SearchBoxChanged(16, true);  // no such search
  EXPECT_EQ(m.SearchOn(), 14);
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "SearchOn"),
            "14");
}

TEST_F(PhonesWindowCommandsTest, DefaultSearchMaskIsStoredAsNoValue) {
  Manager& m = StartQuiet();
  FormPhonesSettings& form = Shown(m);
  for (int32_t kind : {2, 4, 8}) form.SearchBoxChanged(kind, true);
  // Ticking 2, 4 and 8 from the quiet start gives the default without its 16 bit. Setting the
  // default exactly then removes the stored value instead of writing one.
  EXPECT_EQ(m.SearchOn(), kDefaultSearchOn - 16);
  m.SetSearchOn(kDefaultSearchOn);
  EXPECT_FALSE(common::RegKeyExists(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "SearchOn"));
}

TEST_F(PhonesWindowCommandsTest, RemovedDeviceIsIgnoredByLaterRequests) {
  Manager& m = StartQuiet();
  // A driverless USB entry known only by its name, which Remove turns into an ignored item.
  const int32_t index = m.StartScanThisPort(0, kLinkUsb | kLinkNoPort, ScanMode::kDriverless,
                                            "Nokia 6230i", "", true);
  ASSERT_GE(index, 0);
  SetCommServer("SearchOn", "4");
  m.SetSearchOn(4);
  FormPhonesSettings& form = Shown(m);
  ASSERT_NE(RowOf(form, index), -1);
  form.MouseDownOnRow(RowOf(form, index), false, false);
  form.MenuCommand(PhonesMenuItem::kRemove);
  EXPECT_TRUE(m.table().at(index).IsFree());
  EXPECT_EQ(m.IgnoredPorts(), "Nokia 6230i");
  // The name goes to the registry in quotes and to the manager's list without them.
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "Ignore"),
            "\"Nokia 6230i\"");
  // A later scan for the same name is refused with kScanRefused and gets no entry.
  EXPECT_EQ(m.StartScanThisPort(0, kLinkUsb | kLinkNoPort, ScanMode::kDriverless, "Nokia 6230i", "",
                                true),
            kScanRefused);
}

TEST_F(PhonesWindowCommandsTest, ShowComAsksTheServerToShowItsWindow) {
  // An adv value of 1 makes the ShowCom menu entry visible; without it the entry stays hidden.
  SetCommServer("adv", "1");
  SetCommServer("SearchOn", "4");
  AddPort(kUsbDevice, 3);
  Manager& m = Start();
  const int32_t index = FoundPhone(m, 3);
  FormPhonesSettings& form = Shown(m);
  ASSERT_TRUE(form.menu_entry(PhonesMenuItem::kShowCom).visible);
  form.MouseDownOnRow(RowOf(form, index), false, false);
  form.MenuCommand(PhonesMenuItem::kShowCom);
  const std::vector<uint32_t> requests = servers_.AddInstanceRequests(servers_.servers()[0].pid);
  ASSERT_FALSE(requests.empty());
  // The last AddInstance request carries both the show bit and port 3.
  EXPECT_EQ(requests.back() & ovcomm::kAddShow, ovcomm::kAddShow);
  EXPECT_EQ(requests.back() & ovcomm::kAddPortMask, 3u);
}

TEST_F(PhonesWindowCommandsTest, DroppedInstallerAndDriverlessPhoneStartTheInstaller) {
  Manager& m = StartQuiet();
  // The fixture's environment starts nothing; the log tells what was asked.
  const int32_t index = m.StartScanThisPort(0, kLinkUsb | kLinkNoPort, ScanMode::kDriverless,
                                            "Sony Ericsson W810i", "", true);
  ASSERT_GE(index, 0);
  m.SetSearchOn(4);
  FormPhonesSettings& form = Shown(m);
  form.MouseDownOnRow(RowOf(form, index), false, false);
  // Selecting the driverless phone alone sets the install tip and shows button 1. The click can be
  // seen only in the fixture's log, where the installer's name appears.
  EXPECT_EQ(form.tip(), PhonesTip::kInstallDriver);
  EXPECT_TRUE(form.button_bar().visible[1]);
  form.ButtonClick(PhonesButton::kInstallDriver);
  EXPECT_NE(Log().find("ovInstallDrivers"), std::string::npos);
}

TEST_F(PhonesWindowCommandsTest, UnpairConfirmationCutsTheMessageShort) {
  Manager& m = StartQuiet();
  // A paired Bluetooth entry is built by hand, so the pair button acts as Unpair and shows message
  // 2 with its 30 s wait.
  const int32_t index = m.table().Allocate();
  PhoneEntry& e = m.table().at(index);
  e.ComPort = 7;
  e.LinkFlags = kLinkBluetooth;
  e.Manufacturer = "Sony Ericsson";
  e.Model = "K800i";
  e.BdAddress = "0012ee112233";
  m.SetSearchOn(8);
  FormPhonesSettings& form = Shown(m);
  form.MouseDownOnRow(RowOf(form, index), false, false);
  form.ButtonClick(PhonesButton::kPair);
  EXPECT_EQ(m.pairing_address(), "0012ee112233");
  ASSERT_TRUE(
      platform::PumpUntil([&] { return form.info().phase() == InfoPhase::kWaiting; }, 2000));
  EXPECT_EQ(form.info().interval(), kInfoPairingWaitMs);

  // The confirmation arrives as a message posted to the manager's window. It cuts the wait to one
  // 11 ms tick; when message 2's wait ends, the pairing address is cleared and the entry is marked
  // not paired.
  ASSERT_TRUE(platform::PostMessage(m.hwnd(), ovcomm::WM_ovCommUnpairCfm, 0, 0));
  ASSERT_TRUE(platform::PumpUntil([&] { return form.info().phase() != InfoPhase::kWaiting; }, 200));
  EXPECT_EQ(m.pairing_address(), "");
  EXPECT_NE(m.table().at(index).LinkFlags & kLinkNotPaired, 0u);
}

TEST_F(PhonesWindowCommandsTest, WindowFollowsShowHideAndUnload) {
  Manager& m = StartQuiet();
  EXPECT_EQ(m.phones_window().form(), nullptr);
  // Hide on a window never shown still creates the form, hidden, rather than doing nothing.
  m.phones_window().Hide();
  ASSERT_NE(m.phones_window().form(), nullptr);
  EXPECT_FALSE(m.phones_window().form()->visible());
  m.phones_window().Show();
  EXPECT_TRUE(m.phones_window().form()->visible());
  // Unload stores the place, so cx 9100 can be read back from the registry after the form is gone.
  m.phones_window().form()->SetPlace({400, 300, 9100, 6300});
  m.phones_window().Unload();
  EXPECT_EQ(m.phones_window().form(), nullptr);
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "cx"), "9100");
}

}  // namespace
}  // namespace conman::testing
