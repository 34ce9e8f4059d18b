// The comm control against a manager window and a port window of this
// process that play their sides of the protocol: attach and the table, opens
// forwarded to the port window, commands and their answers, closes, and
// peers that vanish.
#include "commctrl/comm_control.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace commctrl {
namespace {

using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;

constexpr const char* kK800 = "COM5|Sony Ericsson|K800i|356480012345678|4|115200|3";
// The table sends this row as a known device, so it appears in the phone list but never raises
// PhoneConnected.
constexpr const char* kW810 = "COM0|Sony Ericsson|W810i|0012EF345678|1032|0|3";
// Every command gets this answer from the fake port, and the control must return it unchanged, CR
// LF pairs included.
constexpr const char* kAnswer = "\r\n+CGMI: Sony Ericsson\r\n\r\nOK\r\n";
// The bound of each PumpUntil, so a condition that never comes true does not hold the test up.
constexpr int64_t kPumpMs = 3000;

// One message a fake received. `text` is filled only for requests whose lparam references a text
// in a channel.
struct Seen {
  uint32_t msg;
  WPARAM wparam;
  LPARAM lparam;
  std::string text;  // for requests that carry one
};

// Writes `text` for `client` into its output mapping; the reference.
LPARAM WriteForClient(std::map<HWND, std::unique_ptr<common::cMemMappedFile>>& channels,
                      HWND client, const std::string& text) {
  // operator[] creates an empty slot on first use, so each client's output mapping is opened
  // lazily, once, under the name derived from that client's window handle.
  auto& channel = channels[client];
  if (!channel) channel = ovcomm::OpenMessageChannel(ovcomm::ClientOutChannel(client));
  // MemWrite reports failure as nonzero; 0 is then returned and posted as the reference.
  if (channel->MemWrite(text) != 0) return 0;
  // The reference packs the write's position and length; value_or(0) yields 0 when PackTextRef
  // cannot pack them.
  return ovcomm::PackTextRef(static_cast<uint32_t>(channel->LastWritePos()),
                             static_cast<uint32_t>(channel->LastWriteLength()))
      .value_or(0);
}

// Reads a text the control wrote into the main channel, by the reference it posted. ReadTextRef's
// result is ignored; tests compare the text itself.
std::string ReadMain(LPARAM ref) {
  std::string text;
  ovcomm::ReadTextRef(ovcomm::kMainChannel, static_cast<int32_t>(ref), &text);
  return text;
}

// A comm server's port window, as far as a client sees it.
class FakePortWindow {
 public:
  // The window procedure hands every message to Handle and always returns 0.
  FakePortWindow() {
    hwnd = platform::CreateWindowHandle("Fernlink fake port",
                                        [this](HWND, uint32_t msg, WPARAM w, LPARAM l) {
                                          Handle(msg, w, l);
                                          return 0;
                                        });
  }
  // Destroying the window in the destructor makes a control that still holds the handle find it
  // gone.
  ~FakePortWindow() { Vanish(); }

  // The IsWindow check lets a test vanish the window early while the destructor calls Vanish
  // again.
  void Vanish() {
    if (hwnd != 0 && platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
  }
  // The port closed by itself: every attached client hears of it.
  void ClosePort() {
    // Only clients that opened and have not detached hear of it, with this window as the sender.
    for (HWND c : attached) platform::PostMessage(c, ovcomm::WM_ovCommClosedInd, hwnd, 0);
  }
  int Count(uint32_t msg) const {
    int n = 0;
    for (const Seen& s : seen) n += s.msg == msg ? 1 : 0;
    return n;
  }
  // Scans from the end, so for a repeated message the latest one is returned, such as the second
  // close in the Disconnect test.
  const Seen* Last(uint32_t msg) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->msg == msg) return &*it;
    }
    return nullptr;
  }

  HWND hwnd = 0;
  // The lparam of the open confirmation: 0 means opened, and the refusal tests set the nonzero
  // codes.
  int32_t open_result = 0;
  std::string answer = kAnswer;
  // 0 answers the open at once; otherwise a timer answers after this many ms.
  int open_delay_ms = 0;
  bool vanish_on_command = false;
  // Runs after the client is attached and before the open is answered, while the control is still
  // inside Connect.
  std::function<void()> before_open_answer;
  std::vector<Seen> seen;
  // Clients that sent an open and have not detached since.
  std::vector<HWND> attached;

 private:
  void Handle(uint32_t msg, WPARAM w, LPARAM l) {
    // Every message is recorded, even ones with no case below.
    Seen s{msg, w, l, {}};
    const auto client = static_cast<HWND>(w);
    switch (msg) {
      case ovcomm::WM_ovCommOpen:
        // The client is attached before open_result is known, so even a failed open leaves it
        // attached until the control detaches.
        attached.push_back(client);
        if (before_open_answer) before_open_answer();
        if (open_delay_ms == 0) {
          platform::PostMessage(client, ovcomm::WM_ovCommOpenCfm, hwnd, open_result);
          break;
        }
        // As a port that is probed first: the answer comes a while later.
        open_timer_.SetOnTick([this, client] {
          // Disabling the timer inside its own tick makes the confirmation post only once.
          open_timer_.SetEnabled(false);
          platform::PostMessage(client, ovcomm::WM_ovCommOpenCfm, hwnd, open_result);
        });
        open_timer_.SetInterval(open_delay_ms);
        open_timer_.SetEnabled(true);
        break;
      case ovcomm::WM_ovCommSendReceive: {
        // The command comes through the client's input channel, by the reference in lparam.
        ovcomm::ReadTextRef(ovcomm::ClientInChannel(client), static_cast<int32_t>(l), &s.text);
        if (vanish_on_command) {
          // Recorded here because the return below skips the push_back at the end. The
          // confirmations are never posted, so only the window's disappearance can end the
          // control's wait.
          seen.push_back(s);
          Vanish();
          return;
        }
        // The send confirmation is posted before the receive confirmation, which carries the
        // reference to the answer in this client's output channel.
        platform::PostMessage(client, ovcomm::WM_ovCommSendCfm, hwnd, 0);
        platform::PostMessage(client, ovcomm::WM_ovCommReceiveCfm, hwnd,
                              WriteForClient(out_, client, answer));
        break;
      }
      case ovcomm::WM_ovCommSetTimeout:
        platform::PostMessage(client, ovcomm::WM_ovCommSetTimeoutCfm, hwnd, 0);
        break;
      case ovcomm::WM_ovCommSetCloseAfter:
        platform::PostMessage(client, ovcomm::WM_ovCommSetCloseAfterCfm, hwnd, 0);
        break;
      case ovcomm::WM_ovCommClose:
        platform::PostMessage(client, ovcomm::WM_ovCommCloseCfm, hwnd, 0);
        break;
      case ovcomm::WM_ovCommDetach:
        // Unlike the manager, the port window posts no confirmation for a detach.
        std::erase(attached, client);
        break;
      default:
        break;
    }
    seen.push_back(std::move(s));
  }

  // The per-client output mappings that WriteForClient fills for the answers.
  std::map<HWND, std::unique_ptr<common::cMemMappedFile>> out_;
  platform::FormTimer open_timer_;
};

// The connection manager's hidden window, as far as a client sees it.
class FakeManager {
 public:
  // Publishing the handle as hWndMain is how the control finds a manager. A second FakeManager
  // overwrites the value, and the tests that replace a manager rely on that.
  explicit FakeManager(FakePortWindow* port) : port_(port) {
    hwnd = platform::CreateWindowHandle("Fernlink fake manager",
                                        [this](HWND, uint32_t msg, WPARAM w, LPARAM l) {
                                          Handle(msg, w, l);
                                          return 0;
                                        });
    common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "hWndMain",
                          std::to_string(hwnd));
  }
  ~FakeManager() { Vanish(); }

  void Vanish() {
    if (hwnd != 0 && platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
  }
  // A change of the table, relayed to every attached client.
  void Indicate(uint32_t msg, const std::string& text) {
    // Only clients attached now receive it, each through its own output channel, with the manager
    // as sender.
    for (HWND c : clients) platform::PostMessage(c, msg, hwnd, WriteForClient(out_, c, text));
  }
  int Count(uint32_t msg) const {
    int n = 0;
    for (const Seen& s : seen) n += s.msg == msg ? 1 : 0;
    return n;
  }
  const Seen* Last(uint32_t msg) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->msg == msg) return &*it;
    }
    return nullptr;
  }

  HWND hwnd = 0;
  // The table as the manager sends it at attach: message and text per slot.
  std::vector<std::pair<uint32_t, std::string>> table;
  // The refusal's confirmation is posted with the client's own handle as its wparam.
  int32_t open_refusal = 0;  // answered instead of forwarding, when not 0
  // Records the open and destroys the window without answering, so Connect's wait can end only
  // because the manager is gone.
  bool swallow_open_and_vanish = false;
  std::vector<Seen> seen;
  std::vector<HWND> clients;

 private:
  void Handle(uint32_t msg, WPARAM w, LPARAM l) {
    Seen s{msg, w, l, {}};
    const auto client = static_cast<HWND>(w);
    switch (msg) {
      case ovcomm::WM_ovCommAttach:
        // The client's name arrives as text in the main channel.
        s.text = ReadMain(l);
        clients.push_back(client);
        // The confirmation is posted before the table's rows, so StartClient returns before any
        // row is handled.
        platform::PostMessage(client, ovcomm::WM_ovCommAttachCfm, 0, 0);
        for (const auto& [m, text] : table) {
          platform::PostMessage(client, m, hwnd, WriteForClient(out_, client, text));
        }
        break;
      case ovcomm::WM_ovCommDetach:
        std::erase(clients, client);
        // Posted after the client is removed; StopClient waits for this confirmation.
        platform::PostMessage(client, ovcomm::WM_ovCommDetachCfm, 0, 0);
        break;
      // Both requests carry a text in the main channel: the id, or the Bluetooth address.
      case ovcomm::WM_ovCommOpenById:
      case ovcomm::WM_ovCommPairReq:
        s.text = ReadMain(l);
        [[fallthrough]];
      case ovcomm::WM_ovCommOpen:
        // A pair request is only recorded; nothing answers it.
        if (msg == ovcomm::WM_ovCommPairReq) break;
        if (swallow_open_and_vanish) {
          seen.push_back(s);
          Vanish();
          return;
        }
        // A refusal answers the client directly. Otherwise the open goes to the port window with
        // the client as wparam, and the port window attaches the client and answers it.
        if (open_refusal != 0) {
          platform::PostMessage(client, ovcomm::WM_ovCommOpenCfm, client, open_refusal);
        } else if (port_ != nullptr) {
          platform::PostMessage(port_->hwnd, ovcomm::WM_ovCommOpen, client, 0);
        }
        break;
      default:
        break;
    }
    seen.push_back(std::move(s));
  }

  FakePortWindow* port_;
  std::map<HWND, std::unique_ptr<common::cMemMappedFile>> out_;
};

// What the control raised, in order.
struct EventLog {
  std::vector<std::string> lists;
  std::vector<std::string> connected;
  std::vector<std::string> disconnected;
  int port_closed = 0;
  std::vector<uint32_t> indications;
  // Set when any handler runs while `in_call` is true.
  bool raised_inside_a_call = false;
};

class CommControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asserting on the handles stops a test early if a fake window could not be created.
    ASSERT_NE(port.hwnd, 0);
    ASSERT_NE(manager.hwnd, 0);
    Wire(control);
  }

  CommControlOptions Options() {
    CommControlOptions o;
    o.client_name = "keypad test";
    // The stub counts start attempts and fails with this error text. StartClient reports it as
    // kCommServerUnreachable and keeps the text in last_error.
    o.start_manager = [this](std::string* error) {
      ++starts;
      *error = "ovConMan was not found in the test's folder";
      return 0;
    };
    return o;
  }
  void Wire(CommControl& c) {
    // The comma operator runs Note first, so inside-call detection happens before the event is
    // logged.
    c.PhoneList = [this](const std::string& t) { Note(), events.lists.push_back(t); };
    c.PhoneConnected = [this](const std::string& t) { Note(), events.connected.push_back(t); };
    c.PhoneDisconnected = [this](const std::string& t) {
      Note(), events.disconnected.push_back(t);
    };
    c.PortClosed = [this] { Note(), ++events.port_closed; };
    // Only the message number is kept, to check whether indications stopped.
    c.OnIndication = [this](const Indication& i) { Note(), events.indications.push_back(i.msg); };
  }
  void Note() {
    if (in_call) events.raised_inside_a_call = true;
  }
  // A call of the control, marked so that events raised inside it are seen.
  template <typename F>
  auto Call(F f) {
    in_call = true;
    auto r = f();
    in_call = false;
    return r;
  }
  // Runs the platform loop, which also delivers the fakes' posted messages and the control's
  // timers.
  void PumpUntil(const std::function<bool()>& done) { platform::PumpUntil(done, kPumpMs); }

  fltest::TempHome home;
  fltest::ScopedVirtualClock clock;
  // The port window is declared before the manager because the manager keeps a pointer to it.
  FakePortWindow port;
  FakeManager manager{&port};
  int starts = 0;
  bool in_call = false;
  EventLog events;
  // Declared last, so the control is destroyed first and stops its client while both fakes still
  // exist.
  CommControl control{Options()};
};

TEST_F(CommControlTest, StartClientAttachesWithItsNameAndKeepsTheTable) {
  // A free slot, a phone answering on its port, and a known phone, in that order.
  manager.table = {{ovcomm::WM_ovCommDeviceKnownInd, "COM0||||0|0|0"},
                   {ovcomm::WM_ovCommConnectInd, kK800},
                   {ovcomm::WM_ovCommDeviceKnownInd, kW810}};
  ASSERT_EQ(Call([&] { return control.StartClient(); }), CommResult::kOk) << control.last_error();
  EXPECT_EQ(starts, 0) << "a manager was running";
  ASSERT_NE(manager.Last(ovcomm::WM_ovCommAttach), nullptr);
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommAttach)->wparam, control.hwnd());
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommAttach)->text, "keypad test");

  PumpUntil([&] { return !events.lists.empty(); });
  ASSERT_EQ(events.lists.size(), 1u);
  // The free slot is left out and the rows are joined by CR LF. The whole list comes in one
  // PhoneList event.
  EXPECT_EQ(events.lists[0], std::string(kK800) + "\r\n" + kW810) << "free slot left out";
  EXPECT_EQ(events.connected, std::vector<std::string>{kK800});
  // The table's events come after StartClient has returned.
  EXPECT_FALSE(events.raised_inside_a_call);

  // A second StartClient while attached asks nothing more.
  EXPECT_EQ(control.StartClient(), CommResult::kOk);
  // Still 1, because the second StartClient did not attach again.
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommAttach), 1);
}

TEST_F(CommControlTest, TableChangesRaiseEventsAndFollowInThePhoneList) {
  ASSERT_EQ(control.StartClient(), CommResult::kOk);
  manager.Indicate(ovcomm::WM_ovCommConnectInd, kK800);
  PumpUntil([&] { return !events.connected.empty(); });
  EXPECT_EQ(events.connected, std::vector<std::string>{kK800});

  // A five-field removal notice removes that phone's row from the kept table.
  manager.Indicate(ovcomm::WM_ovCommDisconnectInd, "COM5|Sony Ericsson|K800i|356480012345678|4");
  PumpUntil([&] { return !events.disconnected.empty(); });
  EXPECT_EQ(events.disconnected,
            std::vector<std::string>{"COM5|Sony Ericsson|K800i|356480012345678|4"});
  EXPECT_TRUE(control.phones().Lines().empty()) << "the removal notice dropped the row";

  // A port window's own indications are not the manager's table.
  platform::PostMessage(control.hwnd(), ovcomm::WM_ovCommConnectInd, port.hwnd, 0x10000);
  ASSERT_EQ(control.RefreshPhones(), CommResult::kOk);
  const size_t lists = events.lists.size();
  PumpUntil([&] { return events.lists.size() > lists; });
  EXPECT_EQ(events.lists.back(), "");
  EXPECT_EQ(events.connected.size(), 1u);
}

TEST_F(CommControlTest, AManagerThatIsNotRunningIsStartedAndWaitedFor) {
  manager.Vanish();  // hWndMain now names a window that is gone
  std::unique_ptr<FakeManager> started;
  CommControlOptions o = Options();
  // The stub creates a manager, which rewrites hWndMain, and returns this process's id so the
  // started process counts as running.
  o.start_manager = [&](std::string*) {
    ++starts;
    started = std::make_unique<FakeManager>(&port);
    return static_cast<int32_t>(getpid());
  };
  CommControl c(o);
  ASSERT_EQ(c.StartClient(), CommResult::kOk) << c.last_error();
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(started);
  EXPECT_EQ(c.manager_window(), started->hwnd);
  EXPECT_EQ(started->Count(ovcomm::WM_ovCommAttach), 1);
}

TEST_F(CommControlTest, AManagerThatCannotBeReachedIsReportedAsSuch) {
  manager.Vanish();
  EXPECT_EQ(control.StartClient(), CommResult::kCommServerUnreachable);
  EXPECT_EQ(starts, 1);
  EXPECT_NE(control.last_error().find("ovConMan was not found"), std::string::npos)
      << control.last_error();
  EXPECT_FALSE(control.started());

  // One that starts but ends before it is ready: noticed at once, not after
  // the whole wait.
  CommControlOptions o = Options();
  o.manager_start_ms = 600000;
  // The child exits at once and is reaped before its id is returned, so the control waits on a
  // process that is already gone.
  o.start_manager = [](std::string*) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<int32_t>(child);
  };
  CommControl c(o);
  const int64_t before = platform::TickCount();
  EXPECT_EQ(c.StartClient(), CommResult::kCommServerUnreachable);
  // With a 600000 ms limit, staying under 60000 shows the wait ended because the process ended.
  EXPECT_LT(platform::TickCount() - before, 60000);
  EXPECT_NE(c.last_error().find("ended before it was ready"), std::string::npos) << c.last_error();
}

TEST_F(CommControlTest, ConnectByPortGoesThroughTheManagerAndSetsTheLinksValues) {
  ASSERT_EQ(control.StartClient(), CommResult::kOk);
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  // Values set before Connect are kept and sent to the port window once it is linked, as the
  // lparams checked below show.
  ASSERT_EQ(control.SetTimeout(1000), CommResult::kOk);
  ASSERT_EQ(control.SetCloseAfter(10), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk) << control.last_error();
  EXPECT_TRUE(control.connected());
  EXPECT_EQ(control.port_window(), port.hwnd);
  ASSERT_NE(manager.Last(ovcomm::WM_ovCommOpen), nullptr);
  // An open by port number carries the number in lparam.
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommOpen)->lparam, 5);
  ASSERT_NE(port.Last(ovcomm::WM_ovCommSetTimeout), nullptr);
  EXPECT_EQ(port.Last(ovcomm::WM_ovCommSetTimeout)->lparam, 1000);
  ASSERT_NE(port.Last(ovcomm::WM_ovCommSetCloseAfter), nullptr);
  EXPECT_EQ(port.Last(ovcomm::WM_ovCommSetCloseAfter)->lparam, 10);

  std::string answer;
  ASSERT_EQ(control.SendAndReceive("AT+CGMI", &answer), CommResult::kOk) << control.last_error();
  EXPECT_EQ(answer, kAnswer);
  ASSERT_NE(port.Last(ovcomm::WM_ovCommSendReceive), nullptr);
  // The control added the carriage return.
  EXPECT_EQ(port.Last(ovcomm::WM_ovCommSendReceive)->text, "AT+CGMI\r");

  // Connecting again to the same selection keeps the link.
  EXPECT_EQ(control.Connect(), CommResult::kOk);
  // Connect on the same selection while linked sends no second open.
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommOpen), 1);
}

TEST_F(CommControlTest, ConnectByIdHandsTheIdToTheManager) {
  ASSERT_EQ(control.SelectPort(std::string("356480012345678")), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk) << control.last_error();
  // Connect attached to the manager first, since StartClient was never called.
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommAttach), 1) << "Connect attached first";
  ASSERT_NE(manager.Last(ovcomm::WM_ovCommOpenById), nullptr);
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommOpenById)->text, "356480012345678");
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommOpen), 0);
  EXPECT_EQ(control.port_window(), port.hwnd);
}

TEST_F(CommControlTest, SelectPortRefusesWhatCannotBeOpened) {
  EXPECT_EQ(control.Connect(), CommResult::kNoPort) << "nothing selected";
  EXPECT_EQ(control.SelectPort(0), CommResult::kNoPort);
  EXPECT_EQ(control.SelectPort(65536), CommResult::kNoPort);
  EXPECT_EQ(control.SelectPort(std::string()), CommResult::kNoId);
  // The id "com7" is read as port 7, without regard to case.
  EXPECT_EQ(control.SelectPort(std::string("com7")), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommOpen)->lparam, 7);
}

// `name` becomes the suffix of each instantiated test's name.
struct Refusal {
  const char* name;
  int32_t manager_code;  // 0: the manager forwards
  int32_t port_code;
  CommResult expected;
};

class CommControlRefusals : public CommControlTest,
                            public ::testing::WithParamInterface<Refusal> {};

TEST_P(CommControlRefusals, ARefusedOpenLeavesNoLink) {
  manager.open_refusal = GetParam().manager_code;
  port.open_result = GetParam().port_code;
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  EXPECT_EQ(control.Connect(), GetParam().expected);
  EXPECT_FALSE(control.connected());
  EXPECT_FALSE(control.last_error().empty());
  // When the manager refuses, the port window never sees the open. When the port window refuses,
  // the client was already attached there and must be detached.
  if (GetParam().manager_code != 0) {
    EXPECT_EQ(port.Count(ovcomm::WM_ovCommOpen), 0);
  } else {
    // The port window attached the client for the open: it is let go.
    PumpUntil([&] { return port.Count(ovcomm::WM_ovCommDetach) > 0; });
    EXPECT_TRUE(port.attached.empty());
  }
  std::string answer;
  EXPECT_EQ(control.SendAndReceive("AT", &answer), CommResult::kNotOpen);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CommControlRefusals,
    ::testing::Values(
        Refusal{"IgnoredPort", ovcomm::kErrNoPort, 0, CommResult::kNoPort},
        Refusal{"UnknownId", ovcomm::kErrNothing, 0, CommResult::kNotFound},
        Refusal{"NotAttached", ovcomm::kErrNotAttached, 0, CommResult::kNotAttached},
        Refusal{"PortFailedToOpen", 0, ovcomm::kErrOpenFailed, CommResult::kOpenFailed},
        Refusal{"SettingsRefused", 0, ovcomm::kErrSettings, CommResult::kSettingsRefused}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return p.param.name; });

TEST_F(CommControlTest, APortClosedByTheServerEndsTheLinkAndTheNextConnectWorks) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  // The closed notice reaches only this client, and the control must raise PortClosed and detach.
  port.ClosePort();
  PumpUntil([&] { return events.port_closed > 0; });
  EXPECT_EQ(events.port_closed, 1);
  EXPECT_FALSE(control.connected());
  PumpUntil([&] { return port.attached.empty(); });
  EXPECT_TRUE(port.attached.empty()) << "the client detached from the closed port";

  ASSERT_EQ(control.Connect(), CommResult::kOk);
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommOpen), 2);
  // The second link raises no PortClosed of its own.
  EXPECT_EQ(events.port_closed, 1);
}

TEST_F(CommControlTest, APortClosedJustBeforeAConnectIsStillAnnounced) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  port.ClosePort();
  // One pump delivers the notice. The event itself is raised from the loop later, so Connect runs
  // while PortClosed is still due.
  platform::Pump();  // the notice is in; no event has been raised yet
  ASSERT_EQ(events.port_closed, 0);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  // The pending loss was enough for Connect to open again instead of keeping a dead link to the
  // same selection.
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommOpen), 2) << "the closed port was opened again";
  PumpUntil([&] { return events.port_closed > 0; });
  EXPECT_EQ(events.port_closed, 1);
  // The late PortClosed was for the old link; the new link stays up.
  EXPECT_TRUE(control.connected());
}

TEST_F(CommControlTest, APortWindowThatVanishesBetweenCallsEndsTheLink) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  port.Vanish();
  PumpUntil([&] { return events.port_closed > 0; });
  EXPECT_EQ(events.port_closed, 1);
  EXPECT_FALSE(control.connected());
  std::string answer;
  EXPECT_EQ(control.SendAndReceive("AT", &answer), CommResult::kNotOpen);
}

TEST_F(CommControlTest, APortWindowThatVanishesDuringACommandEndsTheWaitAtOnce) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  // An answer time-out of 600000 ms means only the port window's disappearance can end the wait
  // quickly.
  ASSERT_EQ(control.SetTimeout(600000), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  port.vanish_on_command = true;
  std::string answer;
  const int64_t before = platform::TickCount();
  EXPECT_EQ(Call([&] { return control.SendAndReceive("AT", &answer); }),
            CommResult::kPeerWindowClosed);
  EXPECT_LT(platform::TickCount() - before, 60000);
  // The loss was noticed inside SendAndReceive, but PortClosed waits until the call has returned.
  EXPECT_EQ(events.port_closed, 0) << "raised after the call, not inside it";
  PumpUntil([&] { return events.port_closed > 0; });
  EXPECT_EQ(events.port_closed, 1);
  EXPECT_FALSE(events.raised_inside_a_call);
}

TEST_F(CommControlTest, AManagerThatVanishesWhileOpeningIsReportedAtOnce) {
  manager.swallow_open_and_vanish = true;
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  const int64_t before = platform::TickCount();
  EXPECT_EQ(control.Connect(), CommResult::kCommServerUnreachable);
  EXPECT_LT(platform::TickCount() - before, 60000);
  EXPECT_FALSE(control.started());
}

TEST_F(CommControlTest, EventsThatArriveDuringACallAreRaisedAfterIt) {
  ASSERT_EQ(control.StartClient(), CommResult::kOk);
  PumpUntil([&] { return !events.lists.empty(); });
  // While Connect waits the 2000 ms for the delayed open answer, the manager reports a phone. That
  // event must wait until Connect has returned.
  port.before_open_answer = [&] { manager.Indicate(ovcomm::WM_ovCommConnectInd, kK800); };
  port.open_delay_ms = 2000;
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(Call([&] { return control.Connect(); }), CommResult::kOk);
  PumpUntil([&] { return !events.connected.empty(); });
  EXPECT_EQ(events.connected, std::vector<std::string>{kK800});
  EXPECT_FALSE(events.raised_inside_a_call);
}

TEST_F(CommControlTest, DisconnectClosesAndDetachesWithoutPortClosed) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  // Closing at once waits for the close confirmation, so the close is recorded when the call
  // returns; the detach follows through the loop.
  control.Disconnect(true);
  EXPECT_FALSE(control.connected());
  ASSERT_NE(port.Last(ovcomm::WM_ovCommClose), nullptr);
  EXPECT_EQ(port.Last(ovcomm::WM_ovCommClose)->lparam, ovcomm::ToLParam(ovcomm::CloseMode::kNow));
  PumpUntil([&] { return port.Count(ovcomm::WM_ovCommDetach) > 0; });
  EXPECT_EQ(port.Count(ovcomm::WM_ovCommDetach), 1);

  ASSERT_EQ(control.Connect(), CommResult::kOk);
  // A close when idle does not wait, so the test pumps until the second close arrives.
  control.Disconnect();
  PumpUntil([&] { return port.Count(ovcomm::WM_ovCommClose) == 2; });
  EXPECT_EQ(port.Last(ovcomm::WM_ovCommClose)->lparam,
            ovcomm::ToLParam(ovcomm::CloseMode::kWhenIdle));
  // Pumping 2500 ms shows that an ended link raises no PortClosed.
  platform::PumpFor(2500);
  EXPECT_EQ(events.port_closed, 0);
}

TEST_F(CommControlTest, StopClientDetachesAndRaisesNothingMore) {
  ASSERT_EQ(control.SelectPort(5), CommResult::kOk);
  ASSERT_EQ(control.Connect(), CommResult::kOk);
  control.StopClient();
  // StopClient waited for the manager's detach confirmation, so the count is already 1.
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommDetach), 1);
  EXPECT_FALSE(control.started());
  EXPECT_FALSE(control.connected());
  PumpUntil([&] { return port.Count(ovcomm::WM_ovCommDetach) > 0; });
  EXPECT_EQ(port.Count(ovcomm::WM_ovCommDetach), 1);
  // Only what is raised after StopClient counts from here on.
  events = EventLog{};
  manager.Indicate(ovcomm::WM_ovCommConnectInd, kK800);
  platform::PumpFor(500);
  EXPECT_TRUE(events.connected.empty());
  EXPECT_TRUE(events.indications.empty());
}

TEST_F(CommControlTest, PairPhoneAndShowConnectionsReachTheManager) {
  // An empty address is refused before the manager is reached.
  EXPECT_EQ(control.PairPhone(""), CommResult::kNoId);
  ASSERT_EQ(control.PairPhone("0012EF345678"), CommResult::kOk);
  // PairPhone does not wait for an answer, so the test pumps until the request arrives.
  PumpUntil([&] { return manager.Count(ovcomm::WM_ovCommPairReq) > 0; });
  ASSERT_NE(manager.Last(ovcomm::WM_ovCommPairReq), nullptr);
  EXPECT_EQ(manager.Last(ovcomm::WM_ovCommPairReq)->text, "0012EF345678");
  ASSERT_EQ(control.ShowConnections(), CommResult::kOk);
  PumpUntil([&] { return manager.Count(ovcomm::WM_ovCommShow) > 0; });
  EXPECT_EQ(manager.Count(ovcomm::WM_ovCommShow), 1);
}

TEST_F(CommControlTest, AClientWhoseManagerWentAttachesToTheNextOne) {
  ASSERT_EQ(control.StartClient(), CommResult::kOk);
  manager.Vanish();
  FakeManager second(&port);
  // RefreshPhones finds its manager gone and attaches again to the one now named by hWndMain.
  ASSERT_EQ(control.RefreshPhones(), CommResult::kOk) << control.last_error();
  EXPECT_EQ(control.manager_window(), second.hwnd);
  EXPECT_EQ(second.Count(ovcomm::WM_ovCommAttach), 1);
}

}  // namespace
}  // namespace commctrl
