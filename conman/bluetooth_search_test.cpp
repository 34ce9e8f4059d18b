// The manager's Bluetooth search through the helper: the stack found at
// start, the helper's start with the BT key prepared, its device list read
// by the supervisor and turned into entries, and the restart rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/regedit.h"
#include "conman/bd_addr_prefixes.h"
#include "conman/manager_test_fixture.h"

namespace conman::testing {
namespace {

// Registry key under the current user that the manager and the search helper share; the tests
// write helper items and answers here and read back what the manager cleared or set.
constexpr const char* kBtKey = "Software\\Orvale\\CommServer\\BT";

// One recorded call of the start_program hook, kept in the order the manager made the calls.
struct Started {
  std::string program;
  std::string arguments;
  int32_t show;
};

class BluetoothSearchTest : public ManagerTest {
 protected:
  // Builds a fresh Manager whose radio probe answers `radio` and whose start_program hook records
  // each start, runs on_start_ and returns 4242 as the process id. It then loads and, unless
  // run_init is false, runs past kInitInterval so the start-up search has already happened. When
  // there is no radio, the probe's reason is the text the no-adapter test looks for in the log.
  Manager& StartWith(bool radio, bool run_init = true) {
    ManagerEnv env = Env();
    env.bt_radio_present = [radio](std::string* why) {
      if (!radio) *why = "BlueZ lists no Bluetooth adapter";
      return radio;
    };
    env.start_program = [this](const std::string& program, const std::string& arguments,
                               int32_t show) {
      started_.push_back({program, arguments, show});
      // on_start_ runs inside the start call, so a test can write the helper's answer (such as
      // scan = 1) before the manager looks for it.
      if (on_start_) on_start_();
      return 4242;
    };
    manager_ = std::make_unique<Manager>(env);
    EXPECT_TRUE(manager_->Load(false));
    if (run_init) Run(kInitInterval + 10);
    return *manager_;
  }
  // ASSERT_TRUE in a void helper returns only from this helper and marks the test failed; the
  // caller goes on.
  static void SetBt(const std::string& name, const std::string& value) {
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kBtKey, name, value));
  }
  static std::string Bt(const std::string& name) {
    return common::ReadRegValue(common::kHkeyCurrentUser, kBtKey, name);
  }
  // Exact text comparison of BdAddress, so a colon-separated address would not match; a negative
  // result means no entry.
  int32_t FindByAddress(const std::string& address) {
    return manager_->table().FindFirst([&](const PhoneEntry& e) { return e.BdAddress == address; });
  }
  // Counts only starts whose arguments are "scan1", so starts of the pairing helper are not
  // counted.
  int SearchStarts() const {
    int n = 0;
    for (const Started& s : started_) n += s.arguments == "scan1" ? 1 : 0;
    return n;
  }

  std::vector<Started> started_;
  std::function<void()> on_start_;
};

// With a radio, the stack is kMicrosoft and the helper is ovBT, started once with "scan1" in show
// mode 7. on_start_ writes scan = 1, so the manager logs the helper's answer.
TEST_F(BluetoothSearchTest, AnAdapterMeansTheHelperSearchWithOvBT) {
  SetCommServer("SearchOn", "8");
  // A stale item and end = 1 are written before start-up, so their absence afterwards proves the
  // key was emptied before the helper ran.
  SetBt("dev5", "stale");
  SetBt("end", "1");
  on_start_ = [] { SetBt("scan", "1"); };
  Manager& m = StartWith(true);
  EXPECT_EQ(m.bt_stack(), BtStack::kMicrosoft);
  EXPECT_TRUE(m.bt_radio_present());
  EXPECT_NE(m.bt_helper_path().find("ovBT"), std::string::npos) << m.bt_helper_path();
  // The helper file may be missing in this build folder: then nothing starts.
  if (started_.empty()) {
    EXPECT_NE(Log().find("is missing"), std::string::npos) << Log();
    GTEST_SKIP() << "ovBT is not built beside the tests";
  }
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, m.bt_helper_path());
  EXPECT_EQ(started_[0].arguments, "scan1");
  EXPECT_EQ(started_[0].show, 7) << "minimised, not activated";
  EXPECT_EQ(Bt("dev5"), "") << "the key was cleared before the search";
  EXPECT_EQ(Bt("end"), "");
  EXPECT_NE(Log().find("ScanForBTDevices: scan = 1"), std::string::npos) << Log();
}

// Without an adapter, no helper starts and the probe's reason appears in parentheses in the log.
// The Bluetooth port 2 is probed once like any other port, and its entry keeps only
// kLinkBluetooth.
TEST_F(BluetoothSearchTest, NoAdapterFallsBackToThePortsAndSaysWhy) {
  SetCommServer("SearchOn", "8");
  AddPort(kBluetoothDevice, 2);
  Manager& m = StartWith(false);
  EXPECT_EQ(m.bt_stack(), BtStack::kNone);
  EXPECT_FALSE(m.bt_radio_present());
  EXPECT_TRUE(started_.empty()) << "no helper";
  EXPECT_NE(Log().find("no Bluetooth adapter found (BlueZ lists no Bluetooth adapter)"),
            std::string::npos)
      << Log();
  EXPECT_EQ(servers_.starts(), 1) << "the Bluetooth port is probed as a port";
  EXPECT_EQ(EntryOf(2).LinkFlags, kLinkBluetooth);
  EXPECT_FALSE(m.phones_window().visible()) << "nothing is shown to the user";
}

TEST_F(BluetoothSearchTest, TheSupervisorTurnsTheHelpersItemsIntoEntries) {
  SetCommServer("SearchOn", "8");
  Manager& m = StartWith(true);
  helper_running_ = true;  // not restarted (which clears the key) in this test
  // The prefix table gives 3 for this address, and that is where the manufacturer checked for the
  // second item comes from.
  ASSERT_EQ(GetPhoneTypeFromBdAddr("030201D90A00"), 3) << "a Sony Ericsson prefix";
  SetBt("dev0", "-(Nokia 6230i [563412EE0200])");
  SetBt("dev1", "K800i [030201D90A00] <COM12");
  // dev2 is absent, and the test expects nothing from dev3 to appear (checked against Model "gap:"
  // further down).
  SetBt("dev3", "after the gap: never read");
  Run(kSupervisorInterval + 10);

  const int32_t nokia = FindByAddress("563412EE0200");
  ASSERT_GE(nokia, 0);
  // 0x1408 = 8 (Bluetooth) | 0x1000 (the leading "-", in range only) | 0x400 (the "(" and the
  // missing port).
  EXPECT_EQ(m.table().at(nokia).LinkFlags, 0x1408u);
  EXPECT_EQ(m.table().at(nokia).ComPort, 0);
  EXPECT_EQ(m.table().at(nokia).Manufacturer, "Nokia");
  EXPECT_EQ(m.table().at(nokia).Model, "6230i");
  const int32_t k800 = FindByAddress("030201D90A00");
  ASSERT_GE(k800, 0);
  // "<COM12" gives port 12, and a port means paired, so the flags stay plain kLinkBluetooth.
  EXPECT_EQ(m.table().at(k800).ComPort, 12);
  EXPECT_EQ(m.table().at(k800).LinkFlags, kLinkBluetooth);
  EXPECT_EQ(m.table().at(k800).Manufacturer, "Sony Ericsson");
  EXPECT_EQ(m.table().at(k800).Model, "K800i");
  EXPECT_EQ(servers_.starts(), 0) << "helper devices are recorded, not probed";
  EXPECT_EQ(m.table().FindFirst([](const PhoneEntry& e) { return e.Model == "gap:"; }), -1);

  // Read again every second without piling up entries.
  const int32_t rows = m.table().size();
  Run(3 * kSupervisorInterval);
  EXPECT_EQ(m.table().size(), rows);
  // GetBtDeviceList(false) joins the items with "|" in key order. Passing true returns the same
  // text and then empties the key, so the next read gives "".
  EXPECT_EQ(m.GetBtDeviceList(false), "-(Nokia 6230i [563412EE0200])|K800i [030201D90A00] <COM12");
  EXPECT_EQ(m.GetBtDeviceList(true), m.GetBtDeviceList(false)) << "read before emptied";
  EXPECT_EQ(m.GetBtDeviceList(false), "");
}

// The helper never writes scan, so start-up logs that it did not answer. Garbage passed to
// AddHelperBtDevices, and a junk dev0 item, may add entries, but none with a port and none probed.
TEST_F(BluetoothSearchTest, AHelperThatNeverAnswersOrWritesGarbage) {
  SetCommServer("SearchOn", "8");
  Manager& m = StartWith(true);
  if (started_.empty()) GTEST_SKIP() << "ovBT is not built beside the tests";
  EXPECT_NE(Log().find("the helper did not answer scan"), std::string::npos) << Log();
  const int32_t rows = m.table().size();
  for (const char* garbage : {"", "|||", "-", "(", "<COM", "[", "]]][[[", "\x01\x02\xff"}) {
    m.AddHelperBtDevices(garbage);
  }
  SetBt("dev0", "<<<<[[[[|||");
  Run(2 * kSupervisorInterval);
  // Odd items are entries without port at most; nothing is probed.
  EXPECT_EQ(servers_.starts(), 0);
  for (int32_t i = rows; i < m.table().size(); ++i) {
    EXPECT_EQ(m.table().at(i).ComPort, 0) << i;
  }
  // The negative scan value is written before the direct ScanForBTDevices call, so that call reads
  // it and logs the failure with the value.
  SetBt("scan", "-3");
  m.ScanForBTDevices("scan", 1, "", false);
  EXPECT_NE(Log().find("the helper failed: scan = -3"), std::string::npos) << Log();
}

TEST_F(BluetoothSearchTest, TheSupervisorRestartsAHelperThatEndedOrRanTooLong) {
  SetCommServer("SearchOn", "8");
  Manager& m = StartWith(true);
  if (started_.empty()) GTEST_SKIP() << "ovBT is not built beside the tests";
  m.phones_window().Show();  // not idle: the manager stays
  ASSERT_EQ(SearchStarts(), 1);
  // Not running at the restart phase (tick mod 8 = 2): started again.
  Run(2 * kSupervisorInterval + 10);
  EXPECT_EQ(SearchStarts(), 2);
  // Running: left alone for 300 s, then told to end.
  helper_running_ = true;
  // About 292 ticks in all keeps the helper's run under 300, so end stays unset; 20 more ticks
  // pass 300, and end = 1 is expected.
  Run(290 * kSupervisorInterval);
  EXPECT_EQ(SearchStarts(), 2) << "a running helper is left alone";
  EXPECT_NE(Bt("end"), "1") << "told to end before its 300 s";
  Run(20 * kSupervisorInterval);
  EXPECT_EQ(Bt("end"), "1") << "not told to end after 300 s";
  ASSERT_TRUE(m.loaded());
  // Once it has ended, the next restart phase starts it again.
  helper_running_ = false;
  // Eight ticks cover one whole mod-8 cycle, so exactly one restart phase falls inside them
  // whatever tick the clock is on.
  Run(8 * kSupervisorInterval);
  EXPECT_EQ(SearchStarts(), 3) << "not started again after the forced end";
}

// Pairing with search off: StartPairung returns 0 and starts ovBTPair for the entry's address. 120
// ticks without an answer leave the entry as it was, and a late PairCfm(7) still gives it port 7
// and clears pairing_address.
TEST_F(BluetoothSearchTest, APairingHelperThatNeverAnswers) {
  SetCommServer("SearchOn", "0");
  Manager& m = StartWith(true);
  // Port 0 and the not-paired flag make an entry that can only be reached by pairing.
  const int32_t entry = m.StartScanThisPort(0, kLinkBluetooth | kLinkNotPaired, ScanMode::kSearch,
                                            "K800i", "030201D90A00", true);
  ASSERT_GE(entry, 0);
  EXPECT_EQ(m.StartPairung(entry), 0);
  ASSERT_FALSE(started_.empty());
  EXPECT_NE(started_.back().program.find("ovBTPair"), std::string::npos);
  EXPECT_EQ(m.pairing_address(), "030201D90A00");
  m.phones_window().Show();  // not idle: the manager stays
  Run(120 * kSupervisorInterval);
  EXPECT_EQ(m.table().at(entry).LinkFlags, kLinkBluetooth | kLinkNotPaired) << "unchanged";
  EXPECT_EQ(m.table().at(entry).ComPort, 0);
  EXPECT_TRUE(m.loaded()) << "the manager goes on";
  // A later answer still pairs it.
  m.PairCfm(7);
  EXPECT_EQ(m.table().at(entry).ComPort, 7);
  EXPECT_EQ(m.pairing_address(), "");
}

}  // namespace
}  // namespace conman::testing
