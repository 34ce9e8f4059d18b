// The comm server in one process on the virtual clock: a test window plays
// the caller (and clients), a scripted phone sits behind the serial calls.
#include "commserver/comm_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>

#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "commserver/receive_answer.h"
#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace commx {
namespace {

using namespace ovcomm;
using testing::FakePhone;
using testing::FakeSerial;
using testing::K800i;

// Lets the loop run for `ms` of (virtual) time.
void RunFor(int64_t ms) {
  platform::PumpUntil([] { return false; }, ms);
}

// Midnight in virtual ms from a clock started at 23:59:50.
constexpr int64_t kMidnightTick = 10000;

// 1361 flags: scan five times.
constexpr uint32_t kScanFive = AddScanBits(ScanSelector::kShortScan);

class CommServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock.emplace(fltest::TodayAt(10, 0, 0));
    caller = recorder.NewWindow("Caller");
    client = recorder.NewWindow("Client");
  }
  void TearDown() override {
    timers.clear();
    server.reset();
  }

  // Starts the clock again at `start`, before the server starts.
  void RestartClockAt(std::chrono::system_clock::time_point start) {
    clock.reset();
    clock.emplace(start);
  }

  void StartServer(const std::string& command_line) {
    ServerEnv env;
    env.serial = &serial;
    env.port_kind = [this](const std::string& name) {
      auto it = kinds.find(name);
      return it == kinds.end() ? PortKind::kUsb : it->second;
    };
    env.exit_process = [this](int code) {
      exit_code = code;
      ports_open_at_exit = 0;
      for (const auto& [n, p] : serial.ports) ports_open_at_exit += p.open ? 1 : 0;
    };
    env.all_windows_unloaded = [this] { ended = true; };
    server = std::make_unique<CommServer>(env);
    main_window = server->Start(command_line, false)->hwnd();
  }

  // Waits for the earliest `msg` to `to` that no earlier wait returned.
  std::optional<fltest::Message> WaitFor(platform::HWND to, uint32_t msg, int64_t ms) {
    return recorder.WaitFor(to, msg, ms);
  }
  int Count(platform::HWND to, uint32_t msg) const { return recorder.Count(to, msg); }

  std::string ReadChannel(const std::string& name, int32_t lparam) {
    std::string text;
    ReadTextRef(name, lparam, &text);
    return text;
  }

  // 1361 for COMn; returns the port window after 1362.
  platform::HWND AddPort(int port, uint32_t flags) {
    platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                          static_cast<int32_t>(static_cast<uint32_t>(port) | flags));
    const std::optional<fltest::Message> cfm = WaitFor(caller, WM_ovCommAddInstanceCfm, 1000);
    EXPECT_NE(cfm, std::nullopt);
    return cfm ? cfm->wparam : 0;
  }

  std::string WaitForConnect(int64_t ms = 60000) {
    const std::optional<fltest::Message> ind = WaitFor(caller, WM_ovCommConnectInd, ms);
    return ind ? ReadChannel(kMainChannel, ind->lparam) : "(no 1475)";
  }

  // A K800i answering at 19200 on USB port COM5, found by the first check;
  // returns the port window.
  platform::HWND StartWithPhoneOnCom5() {
    kinds["COM5"] = PortKind::kUsb;
    serial.phones[5] = K800i({19200});
    StartServer(std::to_string(caller));
    const platform::HWND port_window = AddPort(5, kScanFive);
    EXPECT_NE(WaitForConnect(), "(no 1475)");
    return port_window;
  }

  // Writes a command into the client's input mapping and posts it.
  void PostCommand(platform::HWND port_window, uint32_t msg, const std::string& command) {
    common::cMemMappedFile in;
    in.FileMapName = ClientInChannel(client);
    in.filesize = static_cast<int32_t>(kChannelSize);
    ASSERT_EQ(in.MemWrite(command), 0);
    const auto ref = PackTextRef(static_cast<uint32_t>(in.LastWritePos()),
                                 static_cast<uint32_t>(in.LastWriteLength()));
    ASSERT_TRUE(ref.has_value());
    platform::PostMessage(port_window, msg, client, *ref);
  }

  // Runs `action` once, `ms` from now, from a timer: it fires inside the
  // nested pumps of a running check or transfer, as a message from another
  // process would arrive.
  void Later(int64_t ms, const std::function<void()>& action) {
    auto timer = std::make_unique<platform::FormTimer>();
    platform::FormTimer* t = timer.get();
    t->SetOnTick([t, action] {
      t->SetEnabled(false);
      action();
    });
    t->SetInterval(static_cast<int>(ms));
    t->SetEnabled(true);
    timers.push_back(std::move(timer));
  }

  covCommx* Port(int n) {
    for (const auto& obj : server->PortObjects)
      if (obj && obj->port() == n) return obj.get();
    return nullptr;
  }

  // Declared first: it outlives everything that runs on it.
  std::optional<fltest::ScopedVirtualClock> clock;
  fltest::TempHome home;
  fltest::MessageRecorder recorder;  // the caller's and the client's windows
  FakeSerial serial;
  std::vector<std::unique_ptr<platform::FormTimer>> timers;
  std::map<std::string, PortKind> kinds;
  std::unique_ptr<CommServer> server;
  platform::HWND caller = 0, client = 0, main_window = 0;
  bool ended = false;
  int exit_code = -1;
  int ports_open_at_exit = -1;
};

TEST_F(CommServerTest, StartPostsServerReadyAndRemembersTheCaller) {
  StartServer(std::to_string(caller));
  const std::optional<fltest::Message> ready = WaitFor(caller, WM_ovCommServerReady, 100);
  ASSERT_NE(ready, std::nullopt);
  EXPECT_EQ(ready->wparam, main_window);
  EXPECT_EQ(server->AttachedhWnds, " " + std::to_string(caller));
  EXPECT_TRUE(server->PortObjects.empty());
}

TEST_F(CommServerTest, CommandLinePortEntries) {
  struct Case {
    std::string tail;
    std::vector<std::pair<int, std::string>> ports;  // port, TimerInit tag
  };
  const Case cases[] = {
      {" COM3 5 COM4 98", {{3, "5"}, {4, "98"}}},
      {" COM3", {{3, ""}}},
      {" COM3 COM4", {{3, ""}}},
      {" COM3 5 COM4", {{3, "5"}}},
  };
  for (const Case& c : cases) {
    recorder.Clear();
    StartServer("4711" + c.tail);
    ASSERT_EQ(server->PortObjects.size(), c.ports.size()) << c.tail;
    for (size_t i = 0; i < c.ports.size(); ++i) {
      EXPECT_EQ(server->PortObjects[i]->port(), c.ports[i].first) << c.tail;
      EXPECT_EQ(server->PortObjects[i]->Window()->TimerInit.Tag, c.ports[i].second) << c.tail;
    }
    server.reset();
  }
}

TEST_F(CommServerTest, ModeTwoHasNoCallerAndNoReadyMessage) {
  StartServer("1");
  EXPECT_EQ(server->main_form()->Mode, FormMode::kMainWindowResident);
  EXPECT_EQ(server->caller_hwnd, 0);
  RunFor(10000);
  EXPECT_FALSE(ended);
}

TEST_F(CommServerTest, WithoutArgumentsTheWatchdogEndsTheServer) {
  StartServer("");
  RunFor(2400);
  EXPECT_FALSE(ended);
  RunFor(200);
  EXPECT_TRUE(ended);
}

TEST_F(CommServerTest, AddInstanceToAPortWindowIsRefused) {
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0);
  platform::PostMessage(port_window, WM_ovCommAddInstance, caller, 6);
  const std::optional<fltest::Message> cfm = WaitFor(caller, WM_ovCommAddInstanceCfm, 1000);
  ASSERT_NE(cfm, std::nullopt);
  EXPECT_EQ(cfm->wparam, 0);
  EXPECT_EQ(cfm->lparam, kErrNotMain);
}

TEST_F(CommServerTest, AddInstanceReusesThePortObjectAndSetsTheScanCount) {
  StartServer(std::to_string(caller));
  const platform::HWND first = AddPort(5, 0x30000000);
  EXPECT_EQ(Port(5)->Window()->TimerInit.Tag, "98");
  const platform::HWND second = AddPort(5, 0x20000000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(server->PortObjects.size(), 1u);
  EXPECT_EQ(Port(5)->Window()->TimerInit.Tag, "5");
}

// A port object that ended keeps its slot; the next 1361 for its port gives
// it a new window, whose timers then carry its scan count and countdowns.
TEST_F(CommServerTest, EndedPortObjectComesBackWithANewWindow) {
  const platform::HWND first = StartWithPhoneOnCom5();
  FormCommX* old_window = Port(5)->Window();
  platform::PostMessage(first, WM_ovCommQuit, caller, ToLParam(QuitMode::kQuitNow));
  ASSERT_NE(WaitFor(caller, WM_ovCommTerminatedInd, 1000), std::nullopt);
  EXPECT_EQ(Port(5)->Window(), nullptr);
  EXPECT_FALSE(platform::IsWindow(first));

  const platform::HWND second = AddPort(5, kScanFive);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(server->PortObjects.size(), 1u);
  FormCommX* new_window = Port(5)->Window();
  ASSERT_NE(new_window, nullptr);
  EXPECT_EQ(new_window->TimerInit.Tag, "5");
  EXPECT_EQ(new_window->TimerQuit.Tag, std::to_string(kDefaultQuitExeAfter));
  EXPECT_EQ(WaitForConnect(), "COM5|Sony Ericsson|K800i|351234567890123|4|19200|3");
  EXPECT_EQ(new_window->TimerClose.Tag, std::to_string(kCloseSecondsAfterCheck));
  EXPECT_EQ(old_window->TimerInit.Tag, "") << "the ended window's timers are left alone";
  EXPECT_EQ(old_window->TimerClose.Tag, "");
}

// The manager says "gone" twice (its device-removal notice posts the quit
// twice): both requests are queued before the first ends the object, and
// the second must not end the object's next life, when the phone is back.
TEST_F(CommServerTest, AQuitQueuedForAnEndedWindowDoesNotEndTheObjectsNextLife) {
  const platform::HWND first = StartWithPhoneOnCom5();
  platform::PostMessage(first, WM_ovCommQuit, caller, ToLParam(QuitMode::kQuitNow));
  platform::PostMessage(first, WM_ovCommQuit, caller, ToLParam(QuitMode::kQuitNow));
  ASSERT_NE(WaitFor(caller, WM_ovCommTerminatedInd, 1000), std::nullopt);

  const platform::HWND second = AddPort(5, kScanFive);
  ASSERT_NE(second, 0);
  EXPECT_EQ(WaitForConnect(), "COM5|Sony Ericsson|K800i|351234567890123|4|19200|3");
  EXPECT_TRUE(platform::IsWindow(second)) << "the stale quit ended the new window";
  EXPECT_EQ(WaitFor(caller, WM_ovCommTerminatedInd, 500), std::nullopt);
}

struct RateCase {
  const char* name;
  PortKind kind;
  uint32_t flags;
  std::set<int> answers_at;
  int32_t reported_rate;
  std::vector<int> tried;
};

TEST_F(CommServerTest, RateSequences) {
  const RateCase cases[] = {
      {"serial phone at 19200 only is reported at 19200",
       PortKind::kSerial,
       0,
       {19200},
       19200,
       {19200, 921600, 115200, 19200}},
      {"USB phone at 115200 and 19200",
       PortKind::kUsb,
       0,
       {115200, 19200},
       115200,
       {19200, 921600, 115200}},
      {"USB phone at 19200 only",
       PortKind::kUsb,
       0,
       {19200},
       19200,
       {19200, 921600, 115200, 19200}},
      {"serial phone at 921600", PortKind::kSerial, 0, {19200, 921600}, 921600, {19200, 921600}},
      {"Bluetooth starts at 921600", PortKind::kUnknown, kAddBluetooth, {921600}, 921600, {921600}},
  };
  int port = 10;
  StartServer(std::to_string(caller));
  for (const RateCase& c : cases) {
    ++port;
    kinds["COM" + std::to_string(port)] = c.kind;
    serial.phones[port] = K800i(c.answers_at);
    AddPort(port, kScanFive | c.flags);
    const std::string connect = WaitForConnect();
    auto d = ParseDeviceString(connect);
    ASSERT_TRUE(d.has_value()) << c.name << ": " << connect;
    EXPECT_EQ(d->baudrate, c.reported_rate) << c.name;
    EXPECT_EQ(d->model, "K800i") << c.name;
    EXPECT_EQ(serial.ports[port].opened_at_rates, c.tried) << c.name;
    EXPECT_EQ(Port(port)->State(), ComState::kOpen) << c.name;
  }
}

TEST_F(CommServerTest, SerialPhoneGoneAtEveryRateIsReportedAsFailure) {
  kinds["COM7"] = PortKind::kSerial;
  serial.phones[7] = FakePhone{};
  StartServer(std::to_string(caller));
  AddPort(7, kScanFive);
  RunFor(60000);
  // The check at TimerInit and six scan ticks, each at 19200 and 115200.
  std::vector<int> expected;
  for (int check = 0; check < 7; ++check) expected.insert(expected.end(), {19200, 115200});
  EXPECT_EQ(serial.ports[7].opened_at_rates, expected);
  EXPECT_EQ(Count(caller, WM_ovCommConnectInd), 0);
  EXPECT_EQ(Port(7)->State(), ComState::kClosed);
}

TEST_F(CommServerTest, BluetoothWaitsThreeSecondsForEachAnswer) {
  serial.phones[9] = FakePhone{};  // silent
  StartServer(std::to_string(caller));
  AddPort(9, kScanFive | 0x08000000);
  RunFor(20000);
  const auto& writes = serial.ports[9].writes;
  ASSERT_GE(writes.size(), 5u);
  EXPECT_EQ(writes[0].baud, 921600);
  for (size_t i = 1; i < 5; ++i) {
    EXPECT_EQ(writes[i].text, "AT\r");
    EXPECT_GE(writes[i].at - writes[i - 1].at, 3000);
    EXPECT_LT(writes[i].at - writes[i - 1].at, 3100);
  }
}

TEST_F(CommServerTest, ConnectStringAndClientRoundTrip) {
  kinds["COM5"] = PortKind::kUsb;
  serial.phones[5] = K800i({921600, 19200});
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, kScanFive);
  EXPECT_EQ(WaitForConnect(), "COM5|Sony Ericsson|K800i|351234567890123|4|921600|3");

  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  RunFor(10);
  PostCommand(port_window, WM_ovCommSendReceive, "AT+CGMI\r");
  const std::optional<fltest::Message> sent = WaitFor(client, WM_ovCommSendCfm, 1000);
  ASSERT_NE(sent, std::nullopt);
  EXPECT_EQ(sent->lparam, 0);
  const std::optional<fltest::Message> answer = WaitFor(client, WM_ovCommReceiveCfm, 3000);
  ASSERT_NE(answer, std::nullopt);
  EXPECT_EQ(ReadChannel(ClientOutChannel(client), answer->lparam),
            "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n");
  EXPECT_EQ(answer->wparam, port_window);
}

TEST_F(CommServerTest, FailedSendAnswersOnly1384AndEmptyReceiveAnswersZero) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);

  serial.phones[5].write_result = -1;
  PostCommand(port_window, WM_ovCommSendReceive, "AT+CGMI\r");
  const std::optional<fltest::Message> sent = WaitFor(client, WM_ovCommSendCfm, 1000);
  ASSERT_NE(sent, std::nullopt);
  EXPECT_EQ(sent->lparam, -1);
  EXPECT_EQ(WaitFor(client, WM_ovCommReceiveCfm, 5000), std::nullopt);

  serial.phones[5].write_result = 0;
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);
  const std::optional<fltest::Message> empty = WaitFor(client, WM_ovCommReceiveCfm, 5000);
  ASSERT_NE(empty, std::nullopt);
  EXPECT_EQ(empty->lparam, 0);
}

// While a 1383 is being sent, a handler nested in the transfer's pumps runs
// the queue again (refused: a run is active) and closes the port, as a
// failed check or the close countdown would. The receive then has to wait;
// the entry must come back as a receive, never as a second send.
TEST_F(CommServerTest, SendReceiveIsNeverSentTwiceWhenItsReceiveWaits) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  serial.phones[5].replies["AT+CSQ\r"] = "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n";
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  RunFor(10);
  covCommx* port = Port(5);
  bool nested = false;
  serial.on_write = [&](int, const std::string& text) {
    if (text != "AT+CSQ\r" || nested) return;
    nested = true;
    port->ProcessQueue();
    port->ClosePort();
  };
  PostCommand(port_window, WM_ovCommSendReceive, "AT+CSQ\r");
  const std::optional<fltest::Message> sent = WaitFor(client, WM_ovCommSendCfm, 1000);
  ASSERT_NE(sent, std::nullopt);
  EXPECT_EQ(sent->lparam, 0);
  RunFor(6000);
  serial.on_write = nullptr;
  ASSERT_TRUE(nested);
  int sends = 0;
  for (const auto& w : serial.ports[5].writes) sends += w.text == "AT+CSQ\r" ? 1 : 0;
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(Count(client, WM_ovCommSendCfm), 1);

  // The queue goes on: the next command opens the port again and is answered.
  PostCommand(port_window, WM_ovCommSendReceive, "AT\r");
  const std::optional<fltest::Message> answer = WaitFor(client, WM_ovCommReceiveCfm, 5000);
  ASSERT_NE(answer, std::nullopt);
  EXPECT_EQ(ReadChannel(ClientOutChannel(client), answer->lparam), "AT\r\r\nOK\r\n");
}

TEST_F(CommServerTest, TextReferenceOutsideTheMappingIsDropped) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  // The client made its input mapping small; a reference past its end must
  // not be read.
  common::cMemMappedFile small;
  small.FileMapName = ClientInChannel(client);
  small.filesize = 4096;
  ASSERT_EQ(small.CreateFile(), -2);
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  platform::PostMessage(port_window, WM_ovCommSendReceive, client, *PackTextRef(4000, 100));
  EXPECT_EQ(WaitFor(client, WM_ovCommSendCfm, 2000), std::nullopt);
  // A request from a window that never attached is ignored too.
  platform::PostMessage(port_window, WM_ovCommSend, caller, *PackTextRef(0, 4));
  EXPECT_EQ(WaitFor(caller, WM_ovCommSendCfm, 2000), std::nullopt);
}

// A device that keeps sending holds one receive of the check for its hard
// limit (time-out + 10 s) and the drain of the cut answer (3 s); a request
// waiting behind it is dropped after 4 s.
TEST_F(CommServerTest, RequestDelayedByAnEndlessReceiveIsDroppedAfterFourSeconds) {
  kinds["COM5"] = PortKind::kUsb;
  FakePhone chatty;
  chatty.rates = {19200, 921600, 115200, 9600};
  chatty.stream_every_ms = 500;
  serial.phones[5] = chatty;
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, kScanFive);
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  Later(1000, [&] { PostCommand(port_window, WM_ovCommSend, "ATI\r"); });
  RunFor(13000);
  ASSERT_FALSE(serial.ports[5].writes.empty());
  const int64_t first_write = serial.ports[5].writes[0].at;
  EXPECT_EQ(Count(client, WM_ovCommSendCfm), 0);
  const auto& writes = serial.ports[5].writes;
  ASSERT_GE(writes.size(), 2u);
  EXPECT_GE(writes[1].at - first_write, 11000 + kDrainLimitMs);
  EXPECT_LE(writes[1].at - first_write, 11100 + kDrainLimitMs);
  for (const auto& w : writes) EXPECT_NE(w.text, "ATI\r");
}

TEST_F(CommServerTest, RequestOlderThanThirtySecondsIsDroppedEvenAQuit) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommSetTimeout, client, 40000);
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);  // 40 s of silence
  Later(1000, [&] { platform::PostMessage(port_window, WM_ovCommQuit, client, 0); });
  const std::optional<fltest::Message> answer = WaitFor(client, WM_ovCommReceiveCfm, 45000);
  ASSERT_NE(answer, std::nullopt);
  RunFor(1000);
  EXPECT_EQ(Count(client, WM_ovCommQuitCfm), 0) << "receive ended after " << answer->at;
}

// 51 requests arrive while a receive holds the port: with the receive the
// ring holds 52, so the last store overwrites the oldest slot. Every request
// that was not overwritten is served in arrival order, and so is a request
// that comes after the ring was drained.
TEST_F(CommServerTest, OverfullQueueKeepsServingInArrivalOrder) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);  // 2 s of silence
  Later(500, [&] {
    for (int i = 1; i <= 51; ++i)
      platform::PostMessage(port_window, WM_ovCommSetTimeout, client, 1000 + i);
  });
  ASSERT_NE(WaitFor(client, WM_ovCommReceiveCfm, 5000), std::nullopt);
  RunFor(2000);
  EXPECT_EQ(Count(client, WM_ovCommSetTimeoutCfm), 51);
  EXPECT_EQ(Port(5)->TimeOutReceive(), 1051);

  platform::PostMessage(port_window, WM_ovCommGetPort, client, 0);
  const std::optional<fltest::Message> port = WaitFor(client, WM_ovCommGetPortCfm, 1000);
  ASSERT_NE(port, std::nullopt) << "a request after the overflow is never served";
  EXPECT_EQ(port->lparam, 5);
}

TEST_F(CommServerTest, RequestStoredJustBeforeMidnightIsServedAfterIt) {
  RestartClockAt(fltest::TodayAt(23, 59, 50));
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0);
  RunFor(kMidnightTick - 5 - platform::TickCount());
  platform::PostMessage(port_window, WM_ovCommGetPort, client, 0);
  const std::optional<fltest::Message> cfm = WaitFor(client, WM_ovCommGetPortCfm, 1000);
  ASSERT_NE(cfm, std::nullopt) << "the request was dropped as 24 hours old";
  EXPECT_EQ(cfm->lparam, 5);
  EXPECT_GT(cfm->at, kMidnightTick);
}

TEST_F(CommServerTest, ActivityAndQueueRunsBeforeMidnightStillCountAfterIt) {
  RestartClockAt(fltest::TodayAt(23, 59, 50));
  const platform::HWND port_window = StartWithPhoneOnCom5();
  covCommx* obj = Port(5);
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  RunFor(kMidnightTick - 3000 - platform::TickCount());
  PostCommand(port_window, WM_ovCommSendReceive, "AT\r");
  ASSERT_NE(WaitFor(client, WM_ovCommReceiveCfm, 1000), std::nullopt);
  // A queue run begun a second before midnight (a receive of a silent
  // phone) is still a run after it.
  RunFor(kMidnightTick - 1000 - platform::TickCount());
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);
  bool busy_after_midnight = false;
  Later(1500, [&] { busy_after_midnight = obj->Busy(); });
  ASSERT_NE(WaitFor(client, WM_ovCommReceiveCfm, 3000), std::nullopt);
  EXPECT_TRUE(busy_after_midnight);
  EXPECT_FALSE(obj->Busy());
  // Used five seconds ago, across midnight: an unforced check leaves the
  // port alone.
  RunFor(kMidnightTick + 2000 - platform::TickCount());
  const size_t writes = serial.ports[5].writes.size();
  EXPECT_EQ(obj->CheckComm(CheckForce::kUnlessRecentlyActive), CheckResult::kSkippedRecentlyActive);
  EXPECT_EQ(serial.ports[5].writes.size(), writes);
}

TEST_F(CommServerTest, CheckRequestRefusedByARunningCheckLeavesTheScanGoing) {
  serial.phones[5] = FakePhone{};  // nothing answers: the scan goes on
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, kScanFive);
  covCommx* obj = Port(5);
  FormCommX* form = obj->Window();
  ASSERT_TRUE(platform::PumpUntil([&] { return form->TimerScanForPhone.Enabled(); }, 10000));
  const int32_t count = obj->ScanCount();
  // As while a check runs further out, in a pump of which the request is
  // executed.
  obj->SetSpecialMode(SpecialMode::kChecking);
  EXPECT_EQ(obj->CheckComm(CheckForce::kAlways), CheckResult::kRefusedCheckRunning);
  EXPECT_EQ(CheckResultOnWire(CheckResult::kRefusedCheckRunning), kOk);
  platform::PostMessage(port_window, WM_ovCommCheckComm, caller, 0);
  const std::optional<fltest::Message> cfm = WaitFor(caller, WM_ovCommCheckCommCfm, 500);
  ASSERT_NE(cfm, std::nullopt);
  EXPECT_EQ(cfm->lparam, kOk);
  EXPECT_EQ(obj->ScanCount(), count) << "a refused check is no phone found";
  EXPECT_TRUE(form->TimerScanForPhone.Enabled());
  obj->SetSpecialMode(SpecialMode::kNone);
}

TEST_F(CommServerTest, QuitDuringACheckIsRetriedAndCarriedOutAfterIt) {
  kinds["COM5"] = PortKind::kUsb;
  FakePhone chatty;
  chatty.rates = {19200};
  chatty.stream_every_ms = 500;
  serial.phones[5] = chatty;
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, kScanFive);
  Later(1000, [&] { platform::PostMessage(port_window, WM_ovCommQuit, client, 1); });
  ASSERT_NE(WaitFor(caller, WM_ovCommTerminatedInd, 30000), std::nullopt);
  EXPECT_GE(Count(client, WM_ovCommQuitCfm), 50);  // every 100 ms of an 11-s receive
  EXPECT_EQ(Port(5)->State(), ComState::kClosed);
}

// A phone that was reported and then unplugged: the port no longer opens,
// and the check reports the phone gone to the caller and the clients.
TEST_F(CommServerTest, CheckWhoseOpenFailsReportsTheReportedPhoneGone) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  const std::string connect = Port(5)->LastConnectInfo();
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  RunFor(7000);  // the identified USB port closes 5 s after its check
  ASSERT_EQ(Port(5)->State(), ComState::kClosed);
  const int closes = serial.ports[5].closes;

  serial.phones[5].open_error = 2;  // the device node is gone
  platform::PostMessage(port_window, WM_ovCommCheckComm, caller, 0);
  const std::optional<fltest::Message> gone = WaitFor(caller, WM_ovCommDisconnectInd, 5000);
  ASSERT_NE(gone, std::nullopt) << "no 1476 after the open failed";
  EXPECT_EQ(ReadChannel(kMainChannel, gone->lparam), connect);
  const std::optional<fltest::Message> told = WaitFor(client, WM_ovCommDisconnectInd, 1000);
  ASSERT_NE(told, std::nullopt);
  EXPECT_EQ(ReadChannel(ClientOutChannel(client), told->lparam), connect);
  EXPECT_NE(WaitFor(caller, WM_ovCommCheckCommCfm, 1000), std::nullopt);
  EXPECT_EQ(Port(5)->LastConnectInfo(), "");
  EXPECT_EQ(Port(5)->baudrate(), 0);  // the next check probes every rate
  EXPECT_EQ(serial.ports[5].closes, closes) << "nothing was open to close";
  EXPECT_EQ(Count(client, WM_ovCommClosedInd), 1) << "only the idle close is announced";

  // Reported once: the next failing check stays quiet.
  platform::PostMessage(port_window, WM_ovCommCheckComm, caller, 0);
  EXPECT_NE(WaitFor(caller, WM_ovCommCheckCommCfm, 5000), std::nullopt);
  EXPECT_EQ(Count(caller, WM_ovCommDisconnectInd), 1);
}

TEST_F(CommServerTest, QuitModeThreeEndsTheProcess) {
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0);
  platform::PostMessage(port_window, WM_ovCommQuit, client, 3);
  RunFor(200);
  EXPECT_EQ(exit_code, 0);
}

// At once, but the device is given back first: what the system would
// release at the end of a process (settings, lock) is released here.
TEST_F(CommServerTest, QuitModeThreeClosesTheOpenPortBeforeTheProcessEnds) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  ASSERT_TRUE(serial.ports[5].open);
  platform::PostMessage(port_window, WM_ovCommQuit, client, 3);
  RunFor(200);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ports_open_at_exit, 0);
  EXPECT_EQ(Port(5)->State(), ComState::kClosed);
  // Nothing is handled any more.
  platform::PostMessage(port_window, WM_ovCommPing, caller, 0);
  EXPECT_EQ(WaitFor(caller, WM_ovCommPingCfm, 500), std::nullopt);
}

// A termination signal ends every port object as a quit does: the caller
// hears 1412, the port is closed, every window unloads, the process exits 0.
TEST_F(CommServerTest, TerminationSignalEndsEveryPortObjectAndTheProcess) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  kinds["COM6"] = PortKind::kUsb;
  const platform::HWND second_window = AddPort(6, 0);
  ASSERT_TRUE(serial.ports[5].open);
  server->EndOnSignal(SIGTERM);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ports_open_at_exit, 0);
  EXPECT_TRUE(ended) << "windows still loaded";
  EXPECT_FALSE(serial.ports[5].open);
  EXPECT_FALSE(platform::IsWindow(port_window));
  EXPECT_FALSE(platform::IsWindow(second_window));
  EXPECT_FALSE(platform::IsWindow(main_window));
  RunFor(10);
  EXPECT_EQ(Count(caller, WM_ovCommTerminatedInd), 2);
}

// A client whose window went (its program was killed) while its requests
// wait behind a long receive: the next watchdog tick, which runs inside the
// receive's pumps, drops them and detaches the client.
TEST_F(CommServerTest, GoneClientIsDetachedAndItsWaitingRequestsDroppedAtTheWatchdogTick) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  platform::PostMessage(port_window, WM_ovCommSetTimeout, client, 8000);
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);  // 8 s of silence
  platform::PostMessage(port_window, WM_ovCommSetTimeout, client, 1234);
  platform::PostMessage(port_window, WM_ovCommSetCloseAfter, client, 99);
  int pending_before = -1, pending_after = -1, index_after = 0;
  Later(500, [&] {
    pending_before = Port(5)->PendingRequests();
    platform::DestroyWindow(client);
  });
  Later(500 + kWatchdogInterval + 100, [&] {
    pending_after = Port(5)->PendingRequests();
    index_after = server->GetAttachedAppIndex(client);
  });
  RunFor(12000);
  EXPECT_EQ(pending_before, 3) << "the receive and the two requests after it";
  // The receive under way runs to its end; its slot is gone already.
  EXPECT_EQ(pending_after, 0) << "the gone client's requests still wait";
  EXPECT_EQ(index_after, -1) << "the gone client is still attached";
  EXPECT_EQ(Port(5)->TimeOutReceive(), 8000) << "a dropped request ran";
  EXPECT_EQ(Port(5)->CloseAfter(), kDefaultCloseAfter) << "a dropped request ran";
  // The caller is still there: the port object stays.
  EXPECT_TRUE(platform::IsWindow(port_window));
}

// With the client gone and nobody else left, the port is given back when
// the command under way ends, not at the end of the close countdown.
TEST_F(CommServerTest, PortOfAGoneClientIsClosedWhenNobodyIsLeft) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  platform::PostMessage(port_window, WM_ovCommSetTimeout, client, 6000);
  platform::PostMessage(port_window, WM_ovCommReceive, client, 0);  // 6 s of silence
  for (int i = 0; i < 5; ++i) PostCommand(port_window, WM_ovCommSendReceive, "ATI9\r");
  int64_t gone_at = 0, closed_at = 0;
  Later(500, [&] {
    gone_at = platform::TickCount();
    platform::DestroyWindow(client);
    platform::DestroyWindow(caller);
  });
  platform::FormTimer watch([&] {
    if (closed_at == 0 && !serial.ports[5].open) closed_at = platform::TickCount();
  });
  watch.SetInterval(50);
  watch.SetEnabled(true);
  RunFor(20000);
  ASSERT_GT(gone_at, 0);
  ASSERT_GT(closed_at, 0) << "the port was never closed";
  EXPECT_LE(closed_at - gone_at, 6000) << "the port stayed open after the receive";
  for (const auto& w : serial.ports[5].writes)
    EXPECT_NE(w.text, "ATI9\r") << "a dropped request ran";
  EXPECT_FALSE(platform::IsWindow(port_window));
  EXPECT_TRUE(ended);
}

TEST_F(CommServerTest, IdentifiedSerialPortClosesFiveSecondsAfterTheCheck) {
  kinds["COM5"] = PortKind::kSerial;
  serial.phones[5] = K800i({19200, 921600});
  StartServer(std::to_string(caller));
  AddPort(5, kScanFive);
  WaitForConnect();
  RunFor(4000);
  EXPECT_EQ(Port(5)->State(), ComState::kOpen);
  RunFor(3000);
  EXPECT_EQ(Port(5)->State(), ComState::kClosed);
}

TEST_F(CommServerTest, IdlePortClosesAfterCloseAfterAndEndsAfterQuitExeAfter) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  PostCommand(port_window, WM_ovCommSendReceive, "AT\r");
  const std::optional<fltest::Message> answer = WaitFor(client, WM_ovCommReceiveCfm, 3000);
  ASSERT_NE(answer, std::nullopt);
  const int64_t t0 = answer->at;
  const std::optional<fltest::Message> closed = WaitFor(client, WM_ovCommClosedInd, 30000);
  ASSERT_NE(closed, std::nullopt);
  EXPECT_GE(closed->at - t0, 15000);
  EXPECT_LE(closed->at - t0, 17000);
  EXPECT_EQ(Port(5)->State(), ComState::kClosed);
  const std::optional<fltest::Message> gone = WaitFor(caller, WM_ovCommTerminatedInd, 30000);
  ASSERT_NE(gone, std::nullopt);
  EXPECT_GE(gone->at - t0, 20000);
  EXPECT_LE(gone->at - t0, 23000);
}

TEST_F(CommServerTest, ClosingAfterIdleAndOnRequest) {
  const platform::HWND port_window = StartWithPhoneOnCom5();
  platform::PostMessage(port_window, WM_ovCommClose, client, 0);
  const std::optional<fltest::Message> later = WaitFor(client, WM_ovCommCloseCfm, 1000);
  ASSERT_NE(later, std::nullopt);
  EXPECT_EQ(later->lparam, kErrBusy);  // close scheduled
  platform::PostMessage(port_window, WM_ovCommClose, client, 1);
  const std::optional<fltest::Message> now = WaitFor(client, WM_ovCommCloseCfm, 1000);
  ASSERT_NE(now, std::nullopt);
  EXPECT_EQ(now->lparam, 0);
  EXPECT_EQ(Port(5)->State(), ComState::kClosed);
}

TEST_F(CommServerTest, WatchdogEndsTheServerAfterTheCallerIsGone) {
  StartServer(std::to_string(caller));
  RunFor(6000);
  EXPECT_FALSE(ended);
  platform::DestroyWindow(caller);
  RunFor(2600);
  EXPECT_TRUE(ended);
}

// A window asked to scan a port number it does not have (1361 for port 0)
// still counts down to its end, and then the server ends.
TEST_F(CommServerTest, ScanOfNoPortDoesNotKeepTheServerAlive) {
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(0, kScanFive);
  ASSERT_NE(port_window, 0);
  platform::DestroyWindow(caller);
  RunFor(30000);
  EXPECT_FALSE(platform::IsWindow(port_window));
  EXPECT_TRUE(ended);
}

// An endless scan (selector 3) re-identifies the phone while somebody
// listens; once the caller is gone, the watchdog ends the server.
TEST_F(CommServerTest, EndlessScanEndsWhenNobodyIsLeft) {
  kinds["COM5"] = PortKind::kUsb;
  serial.phones[5] = K800i({921600, 19200});
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0x30000000);
  EXPECT_EQ(WaitForConnect(), "COM5|Sony Ericsson|K800i|351234567890123|4|921600|3");
  EXPECT_NE(WaitForConnect(20000), "(no 1475)");  // still scanning
  platform::DestroyWindow(caller);
  RunFor(60000);
  EXPECT_FALSE(platform::IsWindow(port_window));
  EXPECT_TRUE(ended);
}

// The same when the phone went away before its caller: an endless scan of
// an empty port, asked for by a window that no longer exists, is heard by
// nobody and does not keep the server alive.
// Both ways a phone goes: it stops answering on a port that still opens, or
// the port's device goes with it (a USB phone unplugged, a simulator ended).
TEST_F(CommServerTest, EndlessScanOfAGonePhoneEndsWhenItsCallerIsGone) {
  struct Case {
    const char* name;
    PortKind kind;
    bool device_gone;
  };
  for (const Case& c :
       {Case{"silent usb", PortKind::kUsb, false}, Case{"unplugged usb", PortKind::kUsb, true},
        Case{"silent serial", PortKind::kSerial, false},
        Case{"unplugged serial", PortKind::kSerial, true}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ended = false;
    serial.ports.clear();
    kinds["COM5"] = c.kind;
    serial.phones[5] = K800i({921600, 19200, 9600});
    StartServer(std::to_string(caller));
    const platform::HWND port_window = AddPort(5, 0x30000000);
    EXPECT_NE(WaitForConnect(), "(no 1475)");
    if (c.device_gone) {
      serial.phones[5].open_error = 2;  // the device node is gone
      serial.phones[5].replies.clear();
    } else {
      serial.phones.erase(5);
    }
    platform::DestroyWindow(caller);
    RunFor(60000);
    EXPECT_FALSE(platform::IsWindow(port_window));
    EXPECT_TRUE(ended);
  }
}

TEST_F(CommServerTest, PingAndShowHide) {
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0);
  platform::PostMessage(port_window, WM_ovCommPing, caller, 0);
  EXPECT_NE(WaitFor(caller, WM_ovCommPingCfm, 100), std::nullopt);
  platform::PostMessage(main_window, WM_ovCommShow, caller, 1);
  RunFor(10);
  EXPECT_TRUE(server->main_form()->Visible());
  EXPECT_TRUE(Port(5)->Window()->Visible());
  platform::PostMessage(main_window, WM_ovCommHide, caller, 0);
  RunFor(10);
  EXPECT_FALSE(server->main_form()->Visible());
  EXPECT_FALSE(Port(5)->Window()->Visible());
}

TEST_F(CommServerTest, AttachTwiceDetachOnce) {
  StartServer(std::to_string(caller));
  const platform::HWND port_window = AddPort(5, 0);
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  RunFor(10);
  EXPECT_EQ(server->attached.size(), 2u);
  platform::PostMessage(port_window, WM_ovCommDetach, client, 0);
  RunFor(10);
  EXPECT_EQ(server->GetAttachedAppIndex(client), -1);
  EXPECT_TRUE(server->attached.empty());
}

}  // namespace
}  // namespace commx
