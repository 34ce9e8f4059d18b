// Which ports are probed and how each request reaches a comm server.
#include <optional>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"
#include "conman/manager_test_fixture.h"

namespace conman::testing {
namespace {

using namespace ovcomm;

// High bits that the manager ORs above the port number in a WM_ovCommAddInstance lParam. The
// expectations below build whole values from them, for example 3u | kShortScanBits |
// kNewServerBits for the first USB port on a freshly started server.
constexpr uint32_t kShortScanBits = 0x20000000;
// Contains the kShortScanBits bit plus one more; it is expected for a serial port sent to a server
// that is already running.
constexpr uint32_t kSerialScanBits = 0x30000000;
// Expected only on the request that also started the server it was sent to.
constexpr uint32_t kNewServerBits = 0x40000000;
// Expected only in the reopen request of the ShowCom case.
constexpr uint32_t kShowBits = 0x80000000;

// An address (least significant byte first) with a Sony Ericsson prefix.
constexpr const char* kSonyEricssonAddress = "112233D90A00";

// The ports of every 1361 the fake servers received, in arrival order.
std::vector<int32_t> ProbedPorts(fltest::FakeCommServers& servers) {
  std::vector<int32_t> ports;
  for (const fltest::Message& m : servers.messages().messages()) {
    // The port sits in the low 16 bits of lParam; masking strips the scan bits, so 3u |
    // kShortScanBits | kNewServerBits counts as port 3.
    if (m.msg == WM_ovCommAddInstance) ports.push_back(m.lparam & 0xFFFF);
  }
  return ports;
}

// --- the search at start -------------------------------------------------------

struct SearchCase {
  const char* name;
  const char* search_on;  // nullptr: the default
  // Expected ports in arrival order. With the ports added below, 4 is serial, 3 is USB and 2 is
  // Bluetooth.
  std::vector<int32_t> probed;
};

class ManagerSearchAtStart : public ManagerTest,
                             public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ManagerSearchAtStart, ProbesTheKindsSwitchedOnSerialUsbInfraredBluetooth) {
  // The setting is written only when the case gives one, so the default case exercises the
  // manager's own choice.
  if (GetParam().search_on != nullptr) SetCommServer("SearchOn", GetParam().search_on);
  AddPort(kBluetoothDevice, 2);
  AddPort(kUsbDevice, 3);
  AddPort(kSerialDevice, 4);
  Start();
  // Half a second lets the start-up search send all its requests before they are counted.
  Run(500);
  EXPECT_EQ(ProbedPorts(servers_), GetParam().probed);
}

// Traced from the data: the default probes USB and Bluetooth but not plain serial; "15" probes all
// three in serial, USB, Bluetooth order; "1" probes only serial; "8" probes only the Bluetooth
// port; "0" probes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerSearchAtStart,
    ::testing::Values(SearchCase{"DefaultLeavesPlainSerialOut", nullptr, {3, 2}},
                      SearchCase{"AllKinds", "15", {4, 3, 2}}, SearchCase{"SerialOnly", "1", {4}},
                      SearchCase{"BluetoothPortsWithoutHelperStack", "8", {2}},
                      SearchCase{"Nothing", "0", {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ManagerTest, IgnoreListKeepsPortAndDeviceNameOut) {
  SetCommServer("Ignore", "COM5 \"Nokia 6230i\"");
  SetCommServer("SearchOn", "15");
  AddPort(kSerialDevice, 5);
  AddPort(kSerialDevice2, 4);
  Manager& m = Start();
  Run(500);
  // The quoted name in the setting comes back as a separate item, so the stored list reads
  // "COM5;Nokia 6230i" in both the manager and the global port list.
  EXPECT_EQ(m.IgnoredPorts(), "COM5;Nokia 6230i");
  EXPECT_EQ(portdiscovery::GlobalPorts().IgnoredPorts, "COM5;Nokia 6230i");
  // COM5 was left out of the start-up search, so only the other serial port, 4, was probed.
  EXPECT_EQ(ProbedPorts(servers_), std::vector<int32_t>{4});
  // Not even a client gets it.
  EXPECT_EQ(m.StartScanThisPort(5, kLinkSerial, ScanMode::kClient, "", "", false), kScanRefused);
  // A Bluetooth device reported under that name is not listed.
  EXPECT_EQ(m.StartScanThisPort(0, 0x1408, ScanMode::kSearch, "Nokia 6230i", "563412EE0200", true),
            kScanRefused);
  // FindFirst gives a negative index when no entry matches, so the refused Bluetooth report
  // created no entry with an address.
  EXPECT_LT(m.table().FindFirst([](const PhoneEntry& e) { return !e.BdAddress.empty(); }), 0);
  EXPECT_EQ(ProbedPorts(servers_), std::vector<int32_t>{4});
}

// --- debounce and server sharing ------------------------------------------------

TEST_F(ManagerTest, ASecondScanOfTheSamePortWithinFiveSecondsIsRefused) {
  Manager& m = StartQuiet();
  // A server that never becomes ready keeps the first call waiting, and pumping messages, long
  // enough for the 1000 ms timer to fire inside it.
  servers_.set_readiness(fltest::FakeCommServers::Readiness::kNeverReady);
  std::optional<int32_t> nested;
  // The timer callback runs re-entrantly during the first call; the has_value check stops a later
  // tick from issuing a further request.
  platform::FormTimer second([&] {
    if (!nested) nested = m.StartScanThisPort(7, kLinkUsb, ScanMode::kSearch, "", "", false);
  });
  second.SetInterval(1000);
  second.SetEnabled(true);
  const int32_t first = m.StartScanThisPort(7, kLinkUsb, ScanMode::kSearch, "", "", false);
  second.SetEnabled(false);
  ASSERT_TRUE(nested.has_value()) << "the second request did not run during the first";
  EXPECT_EQ(*nested, kScanRefused);
  EXPECT_GE(first, 0);
  // The nested request was refused before it could launch a server of its own.
  EXPECT_EQ(servers_.starts(), 1);
}

TEST_F(ManagerTest, SerialAndUsbPortsShareOneServerABluetoothPortGetsItsOwn) {
  Manager& m = StartQuiet();
  const int32_t usb = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  const int32_t serial = m.StartScanThisPort(4, kLinkSerial, ScanMode::kSearch, "", "", false);
  ASSERT_GE(usb, 0);
  ASSERT_GE(serial, 0);
  ASSERT_EQ(servers_.starts(), 1);
  const int32_t shared = servers_.servers()[0].pid;
  // The request that started the shared server carries kNewServerBits; the serial port added to it
  // afterwards carries only kSerialScanBits.
  EXPECT_EQ(servers_.AddInstanceRequests(shared),
            (std::vector<uint32_t>{3u | kShortScanBits | kNewServerBits, 4u | kSerialScanBits}));

  const int32_t bluetooth =
      m.StartScanThisPort(2, kLinkBluetooth, ScanMode::kSearch, "", "", false);
  ASSERT_GE(bluetooth, 0);
  ASSERT_EQ(servers_.starts(), 2);
  const int32_t own = servers_.servers()[1].pid;
  EXPECT_EQ(servers_.AddInstanceRequests(own),
            std::vector<uint32_t>{2u | kAddBluetooth | kShortScanBits | kNewServerBits});

  // ServerOf maps a port window back to the pid of the server that created it.
  EXPECT_EQ(servers_.ServerOf(m.table().at(usb).PortWindow), shared);
  EXPECT_EQ(servers_.ServerOf(m.table().at(serial).PortWindow), shared);
  EXPECT_EQ(servers_.ServerOf(m.table().at(bluetooth).PortWindow), own);
  EXPECT_FALSE(m.table().at(usb).OwnServer);
  EXPECT_TRUE(m.table().at(bluetooth).OwnServer);
  // A further USB port still goes to the shared server, a further
  // Bluetooth port to a server of its own again.
  m.StartScanThisPort(6, kLinkUsb, ScanMode::kSearch, "", "", false);
  // The further USB port did not start a server.
  EXPECT_EQ(servers_.starts(), 2);
  EXPECT_EQ(servers_.ServerOf(servers_.PortWindowOf(6)), shared);
  m.StartScanThisPort(8, kLinkBluetooth, ScanMode::kSearch, "", "", false);
  // The further Bluetooth port started a third one.
  ASSERT_EQ(servers_.starts(), 3);
  EXPECT_EQ(servers_.ServerOf(servers_.PortWindowOf(8)), servers_.servers()[2].pid);
}

TEST_F(ManagerTest, AServerWhoseWindowIsGoneIsNeitherSharedNorKept) {
  Manager& m = StartQuiet();
  const int32_t usb = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_EQ(servers_.starts(), 1);
  // Ending the server takes its windows with it, so the next serial request cannot share it.
  servers_.End(servers_.servers()[0].pid);
  m.StartScanThisPort(4, kLinkSerial, ScanMode::kSearch, "", "", false);
  EXPECT_EQ(servers_.starts(), 2);
  // The old entry's port window is gone: the entry is opened again, no ping.
  EXPECT_EQ(m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false), usb);
  // Reopening port 3 keeps the entry's index and lands on the second server without starting a
  // third.
  EXPECT_EQ(servers_.starts(), 2);
  const int32_t second = servers_.servers()[1].pid;
  EXPECT_EQ(servers_.ServerOf(m.table().at(usb).PortWindow), second);
}

// --- requests for a live entry ------------------------------------------------

struct LiveCase {
  const char* name;
  ScanMode mode;
  bool check_comm;                      // 1456 after the 1440
  std::optional<uint32_t> reopen_bits;  // a fresh 1361, and its lParam
};

class ManagerLiveEntry : public ManagerTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(ManagerLiveEntry, IsPingedAndOpenedAgainOnlyForShowAndTest) {
  Manager& m = StartQuiet();
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_GE(index, 0);
  const platform::HWND port_window = m.table().at(index).PortWindow;
  ASSERT_NE(port_window, 0);
  fltest::MessageRecorder& seen = servers_.messages();
  // Clearing the recorder leaves only the messages caused by the repeated request below.
  seen.Clear();

  EXPECT_EQ(m.StartScanThisPort(3, 0, GetParam().mode, "", "", false), index);
  // One millisecond of running delivers the messages the request posted.
  Run(1);
  std::vector<uint32_t> received;
  for (const fltest::Message& msg : seen.messages()) {
    received.push_back(msg.msg);
    if (msg.to == port_window) {
      // Every message to the port window names the manager's window in wParam.
      EXPECT_EQ(msg.wparam, m.hwnd());
    }
  }
  // A ping comes first in every case.
  std::vector<uint32_t> expected = {WM_ovCommPing};
  if (GetParam().check_comm) expected.push_back(WM_ovCommCheckComm);
  if (GetParam().reopen_bits) expected.push_back(WM_ovCommAddInstance);
  EXPECT_EQ(received, expected);
  if (GetParam().reopen_bits) {
    const std::optional<fltest::Message> add =
        seen.Take(servers_.servers()[0].main_window, WM_ovCommAddInstance);
    ASSERT_TRUE(add.has_value());
    EXPECT_EQ(static_cast<uint32_t>(add->lparam), *GetParam().reopen_bits);
  }
  EXPECT_EQ(servers_.starts(), 1);
  // The live entry keeps its original port window whatever the mode.
  EXPECT_EQ(m.table().at(index).PortWindow, port_window);
}

// Traced from the cases: only Driverless skips WM_ovCommCheckComm. Only ShowCom and TestCom open
// the port again, both with 3 | kShortScanBits, and ShowCom also sets kShowBits. None adds
// kNewServerBits, since the live server is reused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerLiveEntry,
    ::testing::Values(LiveCase{"ClientOpen", ScanMode::kClient, true, std::nullopt},
                      LiveCase{"Search", ScanMode::kSearch, true, std::nullopt},
                      LiveCase{"Driverless", ScanMode::kDriverless, false, std::nullopt},
                      LiveCase{"ShowCom", ScanMode::kShowCom, true,
                               3u | kShortScanBits | kShowBits},
                      LiveCase{"TestCom", ScanMode::kTestCom, true, 3u | kShortScanBits}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ManagerTest, TheDebounceStaysSetWhenALiveEntryAnswersByPing) {
  Manager& m = StartQuiet();
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_GE(index, 0);
  // The first repeat reaches the live entry, which answers by ping, and still returns its index.
  EXPECT_EQ(m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false), index);
  // The debounce left set by that exchange refuses the next search for the same port.
  EXPECT_EQ(m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false), kScanRefused);
  // Client requests are never debounced.
  EXPECT_EQ(m.StartScanThisPort(3, 0, ScanMode::kClient, "", "", false), index);
  // Once kDebounceMs has passed on the virtual clock, a search of port 3 is accepted again.
  Run(kDebounceMs);
  EXPECT_EQ(m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false), index);
}

// --- devices without port and descriptions ------------------------------------

TEST_F(ManagerTest, ADriverlessDeviceIsListedOnceAndSentToClients) {
  Manager& m = StartQuiet();
  const platform::HWND client = clients_.NewWindow("client");
  // Registering the window as a client lets the test count what the manager sends to it.
  m.apps().Add(client, "client");
  const uint32_t flags = kLinkNoPort | kLinkUsb;
  const int32_t index =
      m.StartScanThisPort(0, flags, ScanMode::kDriverless, "Nokia 6230i", "", false);
  ASSERT_GE(index, 0);
  // The same description with the same no-port flags is recognised as already listed and not given
  // a second entry.
  EXPECT_EQ(m.StartScanThisPort(0, flags, ScanMode::kDriverless, "Nokia 6230i", "", false),
            kScanDuplicate);
  const PhoneEntry& e = m.table().at(index);
  EXPECT_EQ(e.ComPort, 0);
  EXPECT_EQ(e.LinkFlags, flags);
  // The description "Nokia 6230i" is split into manufacturer and model.
  EXPECT_EQ(e.Manufacturer, "Nokia");
  EXPECT_EQ(e.Model, "6230i");
  // A device without a port is only recorded, so no server is started.
  EXPECT_EQ(servers_.starts(), 0);
  Run(1);
  // After one millisecond of running, the client has received exactly one WM_ovCommDeviceKnownInd
  // for the new entry.
  EXPECT_EQ(clients_.Count(client, WM_ovCommDeviceKnownInd), 1);
}

struct DescriptionCase {
  const char* name;
  std::string description;
  std::string address;
  std::string mm;  // stored for the address before the request
  std::string manufacturer;
  std::string model;
  std::string device_name;
};

class ManagerDescription : public ManagerTest,
                           public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(ManagerDescription, GivesManufacturerAndModel) {
  const DescriptionCase& c = GetParam();
  // When the case gives an "mm" value, it is stored under the device's address before the manager
  // starts, so the request can find it.
  if (!c.mm.empty()) {
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser,
                                      "Software\\Orvale\\CommServer\\Devices\\" + c.address, "mm",
                                      c.mm));
  }
  Manager& m = StartQuiet();
  const int32_t index =
      m.StartScanThisPort(12, kLinkBluetooth, ScanMode::kSearch, c.description, c.address, true);
  ASSERT_GE(index, 0);
  const PhoneEntry& e = m.table().at(index);
  EXPECT_EQ(e.Manufacturer, c.manufacturer);
  EXPECT_EQ(e.Model, c.model);
  EXPECT_EQ(e.DeviceName, c.device_name);
  EXPECT_EQ(e.BdAddress, c.address);
  EXPECT_EQ(e.ComPort, 12);
  EXPECT_EQ(servers_.starts(), 0) << "record only";
}

// Traced from the cases: a two-word maker is recognised whole; a model alone takes its maker from
// the address prefix; the model keeps at most three words, so "Two" is dropped; and a stored "Sony
// Ericsson\\W810i" is split at the backslash and wins over the description, which then becomes the
// device name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerDescription,
    ::testing::Values(DescriptionCase{"SonyEricssonTwoWords", "Sony Ericsson K800i", "", "",
                                      "Sony Ericsson", "K800i", ""},
                      DescriptionCase{"ModelOnlyWithMakersAddress", "K800i", kSonyEricssonAddress,
                                      "", "Sony Ericsson", "K800i", ""},
                      DescriptionCase{"ModelOfUpToThreeWords", "Nokia 6230i Classic Edition Two",
                                      "", "", "Nokia", "6230i Classic Edition", ""},
                      DescriptionCase{"StoredNamesOfTheAddressWin", "My Phone",
                                      kSonyEricssonAddress, "Sony Ericsson\\W810i", "Sony Ericsson",
                                      "W810i", "My Phone"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ManagerTest, AnAddressFindsItsEntryAndClearsLaterEntriesOfTheSameDevice) {
  Manager& m = StartQuiet();
  const std::string address = "563412EE0200";
  const int32_t in_range =
      m.StartScanThisPort(0, kLinkBluetooth | kLinkInRangeOnly | kLinkNotPaired, ScanMode::kSearch,
                          "Nokia 6230i", address, true);
  // The first entry in an empty table gets index 0.
  ASSERT_EQ(in_range, 0);
  // A second entry, made by hand, carries the same address as its IMEI, standing for the same
  // device found by its identity.
  const int32_t by_identity = m.table().Allocate();
  m.table().at(by_identity).LinkFlags = kLinkBluetooth;
  m.table().at(by_identity).IMEI = address;

  // The report with a port finds the earlier entry by its address, moves it to port 12 and frees
  // the later entry of the same device.
  EXPECT_EQ(
      m.StartScanThisPort(12, kLinkBluetooth, ScanMode::kSearch, "Nokia 6230i", address, true),
      in_range);
  EXPECT_TRUE(m.table().at(by_identity).IsFree());
  const PhoneEntry& e = m.table().at(in_range);
  EXPECT_EQ(e.ComPort, 12);
  EXPECT_EQ(e.LinkFlags, kLinkBluetooth) << "a device in range only takes the new flags";
  // A paired Bluetooth entry keeps its flags.
  m.StartScanThisPort(12, kLinkBluetooth | kLinkNotPaired, ScanMode::kSearch, "", address, true);
  // After the report just above, the flags still hold only kLinkBluetooth: the kLinkNotPaired it
  // carried was not taken over.
  EXPECT_EQ(m.table().at(in_range).LinkFlags, kLinkBluetooth);
}

TEST_F(ManagerTest, AnEntryWithAnIdentityClearsEveryOtherEntryOfThatIdentity) {
  Manager& m = StartQuiet();
  const int32_t first = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", true);
  const int32_t second = m.StartScanThisPort(4, kLinkUsb, ScanMode::kSearch, "", "", true);
  ASSERT_NE(first, second);
  // Both entries are given the same IMEI by hand.
  m.table().at(first).IMEI = "351234567890123";
  m.table().at(second).IMEI = "351234567890123";
  // The request for port 4 returns the second entry and frees the first, even though the first
  // comes earlier in the table.
  EXPECT_EQ(m.StartScanThisPort(4, kLinkUsb, ScanMode::kClient, "", "", true), second);
  EXPECT_TRUE(m.table().at(first).IsFree());
  EXPECT_EQ(m.table().at(second).ComPort, 4);
}

TEST_F(ManagerTest, AClosedPortIsOpenedAgainThroughItsLiveServer) {
  Manager& m = StartQuiet();
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  const platform::HWND port_window = servers_.PortWindowOf(3);
  ASSERT_NE(port_window, 0);
  // The pipe-separated report fills the entry's identity; PumpUntil then waits up to 100 ms for
  // the IMEI to appear.
  ASSERT_TRUE(
      servers_.ReportConnected(port_window, "COM3|Sony Ericsson|K800i|351234567890123|4|115200|3"));
  ASSERT_TRUE(platform::PumpUntil([&] { return !m.table().at(index).IMEI.empty(); }, 100));
  ASSERT_TRUE(servers_.ReportClosed(port_window));
  // Closing the port clears only its window: the model learnt from the report stays.
  ASSERT_TRUE(platform::PumpUntil([&] { return m.table().at(index).PortWindow == 0; }, 100));
  EXPECT_EQ(m.table().at(index).Model, "K800i");

  EXPECT_EQ(m.StartScanThisPort(3, 0, ScanMode::kClient, "", "", false), index);
  EXPECT_EQ(servers_.starts(), 1);
  // The reopening request goes to the same live server as a bare port number, with no scan bits.
  EXPECT_EQ(servers_.AddInstanceRequests(servers_.servers()[0].pid),
            (std::vector<uint32_t>{3u | kShortScanBits | kNewServerBits, 3u}));
  EXPECT_EQ(m.table().at(index).PortWindow, port_window);
}

// --- a server that does not answer ----------------------------------------------

TEST_F(ManagerTest, AServerNeverReadyLeavesTheEntryWithoutWindowsUntilTheNextRequest) {
  Manager& m = StartQuiet();
  servers_.set_readiness(fltest::FakeCommServers::Readiness::kNeverReady);
  const int64_t asked = platform::TickCount();
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_GE(index, 0);
  // The call blocks for at least kServerReadyWaitMs before it gives up on the server.
  EXPECT_GE(platform::TickCount() - asked, kServerReadyWaitMs);
  EXPECT_EQ(m.table().at(index).ServerWindow, 0);
  EXPECT_EQ(m.table().at(index).PortWindow, 0);
  // " err 1!" in the log marks the server that never became ready, and no WM_ovCommAddInstance was
  // sent to it.
  EXPECT_NE(Log().find(" err 1!"), std::string::npos);
  EXPECT_EQ(servers_.AddInstanceRequests(servers_.servers()[0].pid).size(), 0u);

  servers_.set_readiness(fltest::FakeCommServers::Readiness::kReady);
  EXPECT_EQ(m.StartScanThisPort(3, kLinkUsb, ScanMode::kClient, "", "", false), index);
  // The next request starts a fresh server instead of reusing the silent one, and this time gets a
  // port window.
  EXPECT_EQ(servers_.starts(), 2);
  EXPECT_EQ(m.table().at(index).PortWindow, servers_.PortWindowOf(3));
}

TEST_F(ManagerTest, APortNeverConfirmedKeepsTheServerWindowOnly) {
  Manager& m = StartQuiet();
  servers_.set_add_instance_answer(fltest::FakeCommServers::AddInstanceAnswer::kSilence);
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_GE(index, 0);
  EXPECT_EQ(m.table().at(index).ServerWindow, servers_.servers()[0].main_window);
  EXPECT_EQ(m.table().at(index).PortWindow, 0);
  EXPECT_EQ(Log().find(" err 1!"), std::string::npos);
  // The server window is kept because the server did answer; the missing confirmation of the port
  // is logged as " err 2!" and not as " err 1!".
  EXPECT_NE(Log().find(" err 2!"), std::string::npos);
}

// Any window of the session can post 1364 or 1362; only the server that was
// started, and the server that was asked, are believed.
TEST_F(ManagerTest, ConfirmationsFromOtherWindowsAreNotTaken) {
  Manager& m = StartQuiet();
  const platform::HWND stranger = clients_.NewWindow("stranger");
  platform::FormTimer forge(
      [&] { platform::PostMessage(m.hwnd(), WM_ovCommServerReady, stranger, 0); });
  forge.SetInterval(100);

  // A forged "ready" while the started server says nothing.
  servers_.set_readiness(fltest::FakeCommServers::Readiness::kNeverReady);
  forge.SetEnabled(true);
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  forge.SetEnabled(false);
  ASSERT_GE(index, 0);
  // The forged "ready" did not end the wait: the entry has no server window, and nothing was sent
  // to the stranger.
  EXPECT_EQ(m.table().at(index).ServerWindow, 0) << "a stranger was taken for the server";
  EXPECT_EQ(clients_.Count(stranger, WM_ovCommAddInstance), 0);
  EXPECT_NE(Log().find(" err 1!"), std::string::npos);

  // A forged port window while the asked server says nothing.
  servers_.set_readiness(fltest::FakeCommServers::Readiness::kReady);
  servers_.set_add_instance_answer(fltest::FakeCommServers::AddInstanceAnswer::kSilence);
  platform::FormTimer forge_port(
      [&] { platform::PostMessage(m.hwnd(), WM_ovCommAddInstanceCfm, stranger, 0); });
  forge_port.SetInterval(100);
  forge_port.SetEnabled(true);
  const int32_t again = m.StartScanThisPort(3, kLinkUsb, ScanMode::kClient, "", "", false);
  forge_port.SetEnabled(false);
  ASSERT_EQ(again, index);
  // back() is the latest server, the one started for this request after the first never became
  // ready.
  EXPECT_EQ(m.table().at(index).ServerWindow, servers_.servers().back().main_window);
  // The forged confirmation is ignored, so the port window stays empty.
  EXPECT_EQ(m.table().at(index).PortWindow, 0) << "a stranger was taken for the port window";
}

TEST_F(ManagerTest, ARefusedPortGetsNoPortWindow) {
  Manager& m = StartQuiet();
  servers_.set_add_instance_answer(fltest::FakeCommServers::AddInstanceAnswer::kRefuse);
  const int32_t index = m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  ASSERT_GE(index, 0);
  EXPECT_EQ(m.table().at(index).ServerWindow, servers_.servers()[0].main_window);
  EXPECT_EQ(m.table().at(index).PortWindow, 0);
  // A refusal is an answer, so unlike silence it logs no " err 2!".
  EXPECT_EQ(Log().find(" err 2!"), std::string::npos);
}

// --- WaitForCfm -------------------------------------------------------------------

struct WaitCase {
  const char* name;
  uint32_t posted;  // 0: nothing
  // The second message that may also end the wait; -1 allows none.
  int64_t alt_id;
  int32_t result;
  int64_t returned_after;  // ms on the virtual clock
};

class ManagerWaitForCfm : public ManagerTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ManagerWaitForCfm, ReturnsWhenTheMessageCameOrAfterTheTimeout) {
  Manager& m = StartQuiet();
  // Each tick posts the chosen message with 77 as wParam. The first tick comes at 300 ms, which is
  // when the wait ends in the accepted cases.
  platform::FormTimer poster([&] {
    if (GetParam().posted != 0) platform::PostMessage(m.hwnd(), GetParam().posted, 77, 0);
  });
  poster.SetInterval(300);
  poster.SetEnabled(true);
  const int64_t start = platform::TickCount();
  // kOk comes when the awaited message or the alternative arrives. Any other message leaves the
  // wait running, so the OtherMessage case times out just like Nothing, at 520 ms on the virtual
  // clock.
  EXPECT_EQ(m.WaitForCfm(WM_ovCommAddInstanceCfm, GetParam().alt_id, kAddInstanceWaitMs),
            GetParam().result);
  EXPECT_EQ(platform::TickCount() - start, GetParam().returned_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerWaitForCfm,
    ::testing::Values(WaitCase{"Awaited", WM_ovCommAddInstanceCfm, -1, kOk, 300},
                      WaitCase{"Alternative", WM_ovCommServerReady, WM_ovCommServerReady, kOk, 300},
                      WaitCase{"OtherMessage", WM_ovCommServerReady, -1, kErrTimeout, 520},
                      WaitCase{"Nothing", 0, -1, kErrTimeout, 520}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// --- StopPortsScan ----------------------------------------------------------------

struct StopCase {
  const char* name;
  bool helper_running;
  bool keep_servers;
  // Whether the Bluetooth port's window is expected to receive a WM_ovCommQuit.
  bool bluetooth_told;
};

class ManagerStopBluetooth : public ManagerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ManagerStopBluetooth, TellsOnlyBluetoothPortsUnlessTheHelperWillNotEnd) {
  Manager& m = StartQuiet();
  m.StartScanThisPort(2, kLinkBluetooth, ScanMode::kSearch, "", "", false);
  m.StartScanThisPort(3, kLinkUsb, ScanMode::kSearch, "", "", false);
  helper_running_ = GetParam().helper_running;
  running_lookups_ = 0;
  // Only the Bluetooth kind is stopped, while both a Bluetooth port and a USB port are open.
  m.StopPortsScan(KindBits(PortKind::kBluetooth), GetParam().keep_servers);
  Run(1);
  // The "end" value is set to "1" in every case, whatever keep_servers and the helper do.
  EXPECT_EQ(
      common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer\\BT", "end"),
      "1");
  // The fixture counts lookups of the helper: 11 are expected while it keeps running and 1 when it
  // is gone.
  EXPECT_EQ(running_lookups_, GetParam().helper_running ? 11 : 1);
  const std::vector<fltest::Message> quits = [&] {
    std::vector<fltest::Message> out;
    for (const fltest::Message& msg : servers_.messages().messages()) {
      if (msg.msg == WM_ovCommQuit) out.push_back(msg);
    }
    return out;
  }();
  if (GetParam().bluetooth_told) {
    ASSERT_EQ(quits.size(), 1u);
    // Only the Bluetooth port's window is told, and it is told to quit when idle; the USB port is
    // left alone.
    EXPECT_EQ(quits[0].to, servers_.PortWindowOf(2));
    EXPECT_EQ(quits[0].lparam, ToLParam(QuitMode::kQuitWhenIdle));
  } else {
    EXPECT_TRUE(quits.empty());
  }
}

// No quit is sent when keep_servers is set, nor when the helper keeps running.
INSTANTIATE_TEST_SUITE_P(Cases, ManagerStopBluetooth,
                         ::testing::Values(StopCase{"ServersTold", false, false, true},
                                           StopCase{"ServersKept", false, true, false},
                                           StopCase{"HelperWillNotEnd", true, false, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace conman::testing
