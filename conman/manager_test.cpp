// The hidden window: its timers, the pending-port list, the supervisor, the
// end when idle and the quit message.
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "conman/manager_test_fixture.h"
#include "conman/pending_ports.h"

namespace conman::testing {
namespace {

using namespace ovcomm;

// The bits the tests expect in an add-instance request for a search scan, and for a port whose
// server was started for it.
constexpr uint32_t kShortScanBits = 0x20000000;
constexpr uint32_t kNewServerBits = 0x40000000;

// --- the pending-port list ---------------------------------------------------

struct PendingCase {
  // Used as the suffix of the generated test name.
  const char* name;
  std::string list;
  std::vector<PendingPort> expected;
};

class PendingPortList : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingPortList, GivesThePortsInOrder) {
  EXPECT_EQ(ParsePendingPorts(GetParam().list), GetParam().expected);
}

// The list is read as port;type pairs. A port item that is zero, empty or not a number is skipped
// alone, so the pairs after it stay aligned, and a last port without a type gets type 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PendingPortList,
    ::testing::Values(PendingCase{"ZeroItemSkippedAlone", "5;4;0;7;2", {{5, 4}, {7, 2}}},
                      PendingCase{"Empty", "", {}},
                      PendingCase{"NotANumberSkippedAlone", "x;5;4", {{5, 4}}},
                      PendingCase{"LastPortWithoutType", "5;4;9", {{5, 4}, {9, 0}}},
                      PendingCase{"EmptyItemsSkipped", ";;5;1", {{5, 1}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Appended pairs parse back to the same pairs, so the two functions round-trip.
TEST(PendingPortListAppend, JoinsPairsWithSemicolons) {
  std::string list;
  AppendPendingPort(list, 5, 4);
  AppendPendingPort(list, 7, 2);
  EXPECT_EQ(list, "5;4;7;2");
  EXPECT_EQ(ParsePendingPorts(list), (std::vector<PendingPort>{{5, 4}, {7, 2}}));
}

// --- timers ------------------------------------------------------------------

TEST_F(ManagerTest, LoadGivesAHiddenWindowWithATitle) {
  Manager& m = Start(false, false);
  ASSERT_TRUE(m.loaded());
  EXPECT_FALSE(platform::GetWindowText(m.hwnd()).empty());
  EXPECT_FALSE(platform::IsWindowVisible(m.hwnd()));
}

// The search starts only at TimerInit's 100 ms. The USB port found there gets one server and one
// add-instance request carrying port 3 with the search and new-server bits.
TEST_F(ManagerTest, TimerInitStartsTheSearchAndThenTheSupervisorTicksEverySecond) {
  SetCommServer("SearchOn", "4");
  AddPort(kUsbDevice, 3);
  Manager& m = Start(false, false);
  EXPECT_EQ(servers_.starts(), 0);
  // Nothing before TimerInit's 100 ms.
  Run(90);
  EXPECT_EQ(servers_.starts(), 0);
  ASSERT_TRUE(platform::PumpUntil([&] { return servers_.starts() == 1; }, 100));
  const int32_t pid = servers_.servers()[0].pid;
  ASSERT_TRUE(
      platform::PumpUntil([&] { return servers_.AddInstanceRequests(pid).size() == 1; }, 100));
  EXPECT_EQ(servers_.AddInstanceRequests(pid)[0], 3u | kShortScanBits | kNewServerBits);
  EXPECT_EQ(EntryOf(3).PortWindow, servers_.PortWindowOf(3));
  EXPECT_EQ(EntryOf(3).ServerWindow, servers_.servers()[0].main_window);
  // The supervisor runs from TimerInit on, once a second.
  EXPECT_EQ(m.tick_count(), 0);
  Run(1000);
  EXPECT_EQ(m.tick_count(), 1);
  // Four ticks must arrive no later than 4200 ms after the start, which holds the supervisor to
  // its one-second pace.
  platform::PumpUntil([&] { return m.tick_count() == 4; }, 5000);
  EXPECT_EQ(m.tick_count(), 4);
  EXPECT_LE(platform::TickCount(), 4200);
}

// Pairs are probed in list order once TimerCheck fires at 200 ms. Each port gets its own server,
// and each pair's type becomes the entry's link flags.
TEST_F(ManagerTest, TimerCheckProbesThePendingPortsInOrderAndEmptiesTheList) {
  Manager& m = StartQuiet();
  m.AppendPendingPort(5, 4);
  m.AppendPendingPort(7, 2);
  EXPECT_EQ(m.pending_ports(), "5;4;7;2");
  Run(150);
  EXPECT_EQ(servers_.starts(), 0) << "probed before TimerCheck's 200 ms";
  ASSERT_TRUE(platform::PumpUntil([&] { return servers_.starts() == 2; }, 1000));
  EXPECT_EQ(m.pending_ports(), "");
  ASSERT_EQ(servers_.AddInstanceRequests(servers_.servers()[0].pid),
            std::vector<uint32_t>{5u | kShortScanBits | kNewServerBits});
  // The infrared port gets a server of its own.
  ASSERT_EQ(servers_.AddInstanceRequests(servers_.servers()[1].pid),
            std::vector<uint32_t>{7u | kAddInfrared | kShortScanBits | kNewServerBits});
  EXPECT_EQ(EntryOf(5).LinkFlags, 4u);
  EXPECT_EQ(EntryOf(7).LinkFlags, 2u);
}

// One start-up combination of the "Show" value and the show command, with whether the phones
// window should end up visible.
struct ShowCase {
  const char* name;
  const char* show_setting;  // nullptr: no value
  bool show_command;
  bool shown;
};

class ManagerShowAtStart : public ManagerTest, public ::testing::WithParamInterface<ShowCase> {};

// SearchOn is 0, so no scan runs, and only the setting and the command decide.
TEST_P(ManagerShowAtStart, ShowsThePhonesWindowOnlyWhenAsked) {
  SetCommServer("SearchOn", "0");
  if (GetParam().show_setting != nullptr) SetCommServer("Show", GetParam().show_setting);
  Manager& m = Start(GetParam().show_command);
  EXPECT_EQ(m.phones_window().visible(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ManagerShowAtStart,
                         ::testing::Values(ShowCase{"NoSetting", nullptr, false, false},
                                           ShowCase{"SettingZero", "0", false, false},
                                           ShowCase{"SettingOne", "1", false, true},
                                           ShowCase{"CommandShowDespiteZero", "0", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- the supervisor --------------------------------------------------------------

TEST_F(ManagerTest, APortThatVanishedLosesItsEntryAtTheNextSupervisorTick) {
  // Within one supervisor tick, the manager's window tells the port that vanished to quit with the
  // restart countdown; the other port's window gets no quit.
  SetCommServer("SearchOn", "4");
  AddPort(kUsbDevice, 3);
  AddPort(kUsbDevice2, 6);
  Manager& m = Start();
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return servers_.PortWindowOf(3) != 0 && servers_.PortWindowOf(6) != 0; }, 1000));
  Run(1000);  // the supervisor has seen both ports
  const platform::HWND gone_window = servers_.PortWindowOf(3);
  ASSERT_GE(m.GetPortIndex(3), 0);
  RemovePort(kUsbDevice);
  ASSERT_TRUE(platform::PumpUntil([&] { return m.GetPortIndex(3) < 0; }, 1100));
  const std::optional<fltest::Message> quit =
      servers_.messages().WaitFor(gone_window, WM_ovCommQuit, 100);
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->wparam, m.hwnd());
  EXPECT_EQ(quit->lparam, ToLParam(QuitMode::kRestartCountdown));
  // The other port stays.
  EXPECT_EQ(EntryOf(6).PortWindow, servers_.PortWindowOf(6));
  EXPECT_EQ(servers_.messages().Count(servers_.PortWindowOf(6), WM_ovCommQuit), 0);
}

// A pending request turns failed only after kRequestAgeMs and only on ticks whose count is 3
// modulo 8. A failed request returns to none after a further kRequestAgeMs.
TEST_F(ManagerTest, TestRequestsAgeEveryEighthTickAfterThirtySeconds) {
  Manager& m = StartQuiet();
  m.phones_window().Show();  // keeps the manager alive
  const int32_t index = m.table().Allocate();
  PhoneEntry& pending = m.table().at(index);
  pending.LinkFlags = kLinkUsb;
  pending.ComPort = 9;
  pending.RequestState = TestState::kPending;
  pending.TimeStamp = platform::TickCount();
  const int64_t requested = pending.TimeStamp;
  const int32_t refreshes = m.phones_window().refresh_count();

  // At 29 seconds the request must still be pending.
  platform::PumpUntil([&] { return platform::TickCount() >= requested + 29000; }, 30000);
  EXPECT_EQ(m.table().at(index).RequestState, TestState::kPending);
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return m.table().at(index).RequestState != TestState::kPending; }, 10000));
  const PhoneEntry& failed = m.table().at(index);
  EXPECT_EQ(failed.RequestState, TestState::kFailed);
  EXPECT_GT(failed.TimeStamp - requested, kRequestAgeMs);
  // Only on the eighth tick's phase: at most eight seconds late.
  EXPECT_LE(failed.TimeStamp - requested, kRequestAgeMs + 8 * kSupervisorInterval);
  EXPECT_EQ(m.tick_count() % 8, 3);
  EXPECT_GT(m.phones_window().refresh_count(), refreshes);

  const int64_t failed_at = failed.TimeStamp;
  ASSERT_TRUE(platform::PumpUntil(
      [&] { return m.table().at(index).RequestState == TestState::kNone; }, 40000));
  EXPECT_GT(platform::TickCount() - failed_at, kRequestAgeMs);
}

// --- the end ---------------------------------------------------------------------

TEST_F(ManagerTest, EndsWhenNothingIsShownAndNoClientIsAttached) {
  StartQuiet();
  ASSERT_TRUE(platform::PumpUntil([&] { return unloaded_; }, 20000));
  // The first check (5 s) finds the time unset; more than 5 s idle after it.
  EXPECT_EQ(unloaded_at_, 3 * kQuitCheckInterval);
  EXPECT_FALSE(manager_->loaded());
}

// Showing the window through the protocol message keeps the manager alive past 20 s. After the
// hide message it ends two quit-check intervals after the last check that saw the window, and the
// phones window is unloaded too.
TEST_F(ManagerTest, EndsAboutTenSecondsAfterThePhonesWindowIsHidden) {
  Manager& m = StartQuiet();
  platform::PostMessage(m.hwnd(), WM_ovCommShow, 0, 0);
  Run(1);
  ASSERT_TRUE(m.phones_window().visible());
  platform::PumpUntil([] { return platform::TickCount() >= 21000; }, 30000);
  ASSERT_FALSE(unloaded_);
  platform::PostMessage(m.hwnd(), WM_ovCommHide, 0, 0);
  ASSERT_TRUE(platform::PumpUntil([&] { return unloaded_; }, 30000));
  // The last check that saw the window was at 20 s.
  EXPECT_EQ(unloaded_at_, 20000 + 2 * kQuitCheckInterval);
  EXPECT_FALSE(m.phones_window().loaded());
}

// An attached client window keeps the manager alive even while it is hidden. Once the window is
// destroyed, the manager ends two quit-check intervals after 60 s.
TEST_F(ManagerTest, AHiddenClientWindowKeepsTheManagerUntilItIsGone) {
  Manager& m = StartQuiet();
  const platform::HWND client = clients_.NewWindow("client");
  ASSERT_FALSE(platform::IsWindowVisible(client));
  m.apps().Add(client, "client");
  platform::PumpUntil([] { return platform::TickCount() >= 61000; }, 70000);
  ASSERT_FALSE(unloaded_) << "a client window exists";
  platform::DestroyWindow(client);
  ASSERT_TRUE(platform::PumpUntil([&] { return unloaded_; }, 30000));
  EXPECT_EQ(unloaded_at_, 60000 + 2 * kQuitCheckInterval);
}

// The quit message unloads the manager at once, sets the helper's end flag, asks only the
// Bluetooth port to quit when idle, and stops every timer.
TEST_F(ManagerTest, QuitMessageUnloadsAndClosesOnlyTheBluetoothPorts) {
  Manager& m = StartQuiet();
  m.phones_window().Show();
  ASSERT_GE(m.StartScanThisPort(2, kLinkBluetooth, ScanMode::kSearch, "", "", false), 0);
  ASSERT_GE(m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false), 0);
  const platform::HWND bluetooth = servers_.PortWindowOf(2);
  const platform::HWND usb = servers_.PortWindowOf(3);
  ASSERT_NE(bluetooth, 0);
  ASSERT_NE(usb, 0);
  const platform::HWND hidden = m.hwnd();

  platform::PostMessage(hidden, WM_ovCommQuit, 0, 0);
  ASSERT_TRUE(platform::PumpUntil([&] { return unloaded_; }, 100));
  EXPECT_FALSE(m.loaded());
  EXPECT_FALSE(m.phones_window().loaded());
  EXPECT_TRUE(platform::GetWindowText(hidden).empty());
  EXPECT_EQ(
      common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer\\BT", "end"),
      "1");
  const std::optional<fltest::Message> quit =
      servers_.messages().WaitFor(bluetooth, WM_ovCommQuit, 100);
  ASSERT_TRUE(quit.has_value());
  EXPECT_EQ(quit->lparam, ToLParam(QuitMode::kQuitWhenIdle));
  EXPECT_EQ(servers_.messages().Count(usb, WM_ovCommQuit), 0);
  // No timer runs any more.
  const int64_t ticks = m.tick_count();
  Run(3000);
  EXPECT_EQ(m.tick_count(), ticks);
}

// Each message is recorded in last_message before it is handled. Of the ids posted after
// WM_ovCommIgnored, the first two must leave the record unchanged and the third must replace it.
TEST_F(ManagerTest, MessagesInTheProtocolRangeAreRecordedBeforeHandling) {
  Manager& m = StartQuiet();
  platform::PostMessage(m.hwnd(), WM_ovCommIgnored, 11, 22);
  Run(1);
  EXPECT_EQ(m.last_message().id, WM_ovCommIgnored);
  EXPECT_EQ(m.last_message().wparam, 11);
  EXPECT_EQ(m.last_message().lparam, 22);
  platform::PostMessage(m.hwnd(), 1483, 1, 2);
  platform::PostMessage(m.hwnd(), 1359, 1, 2);
  Run(1);
  EXPECT_EQ(m.last_message().id, WM_ovCommIgnored);
  platform::PostMessage(m.hwnd(), 1360, 3, 4);
  Run(1);
  EXPECT_EQ(m.last_message().id, 1360u);
}

}  // namespace
}  // namespace conman::testing
