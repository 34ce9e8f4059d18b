/*
 * Lets a program attach to a connection manager, link to one phone's port window and exchange
 * commands with it, and passes on what the manager and port window report. StartClient reaches the
 * manager and opens the client window and its channel, then Attach and its confirmation. Connect
 * asks the manager to open the port, or a phone by id, and adopts the port window that answers.
 * SendAndReceive and the link settings then go to that window through port_client_. Incoming
 * messages reach Listen, which queues Pending events, and RaisePending hands them to the handlers
 * from a 1 ms timer, only when no call of the control is under way (depth_ is 0).
 */
#include "commctrl/comm_control.h"

#include <utility>

#include "commctrl/comm_text.h"
#include "common/debug.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/com_name.h"

namespace commctrl {

namespace {

// What the port window waits for an answer when no time-out was set (the
// comm server's own default).
constexpr int32_t kServerReceiveTimeoutMs = 2000;
// How often a link's port window is looked at between calls.
constexpr int kLinkCheckMs = 1000;
// Messages nobody waits for any more are not kept beyond this many.
constexpr size_t kMaxStored = 256;
constexpr const char* kDefaultTitle = "Fernlink comm control";

// The results that mean the port window's side is gone: RequestOnPort and SendAndReceive set lost_
// on them, so the next event round reports PortClosed.
bool IsGone(int32_t r) { return r == kErrServerEnded || r == kErrPeerWindowClosed; }

}  // namespace

// Marks a call of the control as under way: events wait until the last one
// returned.
class CommControl::CallScope {
 public:
  // Calls nest: Connect runs StartClient through EnsureStarted, so depth_ goes 1, 2, then back to
  // 1. Only the outermost scope's end re-enables the timer, and only when something waits to be
  // raised.
  explicit CallScope(CommControl* c) : c_(c) { ++c_->depth_; }
  ~CallScope() {
    if (--c_->depth_ == 0 && (!c_->pending_.empty() || c_->lost_)) {
      c_->events_timer_.SetEnabled(true);
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  CommControl* c_;
};

// events_timer_ ticks after 1 ms, so queued events are raised from the loop soon after a call
// returns and never from inside one. link_timer_ polls the port window once a second while linked.
CommControl::CommControl(CommControlOptions options) : options_(std::move(options)) {
  if (!options_.start_manager) options_.start_manager = StartManagerBesideThisProgram;
  if (options_.client_name.empty()) options_.client_name = kDefaultTitle;
  inbox_.SetListener([this](const Received& r) { return Listen(r); });
  events_timer_.SetInterval(1);
  events_timer_.SetOnTick([this] { RaisePending(); });
  link_timer_.SetInterval(kLinkCheckMs);
  link_timer_.SetOnTick([this] { CheckLink(); });
}

// StopClient runs while the listener still points at this object; the listener is then cleared so
// no later message calls into a destroyed control.
CommControl::~CommControl() {
  StopClient();
  inbox_.SetListener({});
}

// Keeps the reason for last_error() and logs it with the numeric code; returns r unchanged so
// callers can write return Fail(...).
CommResult CommControl::Fail(CommResult r, const std::string& error) {
  last_error_ = error;
  common::DebugOut("CommControl: " + error + " (" + std::to_string(ToInt(r)) + ")");
  return r;
}

CommResult CommControl::Ok() {
  last_error_.clear();
  return CommResult::kOk;
}

// --- the manager ---------------------------------------------------------------

CommResult CommControl::ReachManagerWindow() {
  std::string error;
  const platform::HWND found =
      ReachManager(options_.start_manager, options_.manager_start_ms, &error);
  if (found == 0) {
    return Fail(CommResult::kCommServerUnreachable,
                "cannot reach the connection manager: " + error);
  }
  manager_ = found;
  return CommResult::kOk;
}

CommResult CommControl::OpenWindow() {
  // An already open window is kept along with its channel, so repeated starts do not recreate it.
  if (inbox_.hwnd() != 0) return CommResult::kOk;
  if (!inbox_.Open(options_.client_name)) {
    return Fail(CommResult::kOpenFailed, "cannot create the client window: " + WindowOpenError());
  }
  // A window whose channel cannot be set is closed again, so the next try starts over from Open.
  if (inbox_.SetChannel(ovcomm::ClientOutChannel(inbox_.hwnd())) != ovcomm::kOk) {
    const std::string why = inbox_.channel_error();
    inbox_.Close();
    return Fail(CommResult::kOpenFailed, "cannot open the client's channel: " + why);
  }
  return CommResult::kOk;
}

// Returns a reference packing the text's position and length, to be sent as an lparam; nullopt
// sets last_error_ without logging, so callers pass last_error_ on to Fail.
std::optional<int32_t> CommControl::WriteForManager(const std::string& text) {
  if (!main_channel_) {
    main_channel_ = ovcomm::OpenMessageChannel(ovcomm::kMainChannel);
    // Held for the control's life: the text must outlive this call until
    // the manager has read it, also when no other process holds the mapping.
    if (main_channel_->CreateFile() == -4) {
      last_error_ = "cannot open the manager's channel: " + main_channel_->LastError();
      main_channel_.reset();
      return std::nullopt;
    }
  }
  if (main_channel_->MemWrite(text) != 0) {
    last_error_ = "cannot write to the manager's channel: " + main_channel_->LastError();
    return std::nullopt;
  }
  return ovcomm::PackTextRef(static_cast<uint32_t>(main_channel_->LastWritePos()),
                             static_cast<uint32_t>(main_channel_->LastWriteLength()));
}

CommResult CommControl::StartClient() {
  CallScope scope(this);
  // Already attached to a manager whose window still exists: nothing to do.
  if (manager_ != 0 && platform::IsWindow(manager_)) return Ok();
  common::DebugOut("StartClient", common::kDebugEntry);
  manager_ = 0;
  CommResult r = ReachManagerWindow();
  if (r == CommResult::kOk) r = OpenWindow();
  if (r != CommResult::kOk) {
    manager_ = 0;
    common::DebugOut("StartClient", common::kDebugExit);
    return r;
  }
  const platform::HWND manager = manager_;
  // A name that cannot be written leaves the client nameless, which the
  // manager accepts.
  const int32_t name = WriteForManager(options_.client_name).value_or(0);
  inbox_.WatchPeer(manager);
  // Confirmations left over from an earlier try are dropped, so WaitFor takes only the answer to
  // this Attach.
  while (inbox_.Take(ovcomm::WM_ovCommAttachCfm)) {
  }
  std::optional<Received> cfm;
  if (platform::PostMessage(manager, ovcomm::WM_ovCommAttach, inbox_.hwnd(), name)) {
    cfm = inbox_.WaitFor(ovcomm::WM_ovCommAttachCfm, options_.answer_ms);
  }
  if (!cfm) {
    // The manager counts as gone when the watch on it fired or its window no longer exists.
    const bool gone = inbox_.peer_gone() != 0 || !platform::IsWindow(manager);
    // A confirmation that comes late must not leave a second attachment
    // behind at the next try.
    if (!gone) platform::PostMessage(manager, ovcomm::WM_ovCommDetach, inbox_.hwnd(), 0);
    manager_ = 0;
    // Watching went to the manager for the attach; a link that still exists gets its port window
    // watched again.
    if (connected()) inbox_.WatchPeer(port_window());
    common::DebugOut("StartClient", common::kDebugExit);
    return gone ? Fail(CommResult::kCommServerUnreachable,
                       "the connection manager ended before it confirmed the attachment")
                : Fail(CommResult::kTimeout,
                       "the connection manager did not confirm the attachment in time");
  }
  // The table follows the confirmation; take in what is already there.
  platform::Pump();
  if (connected()) inbox_.WatchPeer(port_window());
  // The phone list is raised once per attach, built from the table taken in by Pump above.
  Raise({Pending::Kind::kPhoneList, {}, {}});
  common::DebugOut("StartClient", common::kDebugExit);
  return Ok();
}

CommResult CommControl::EnsureStarted() {
  // Each request below that needs the manager goes through here; a manager window that has died
  // leads to a fresh attach.
  if (manager_ != 0 && platform::IsWindow(manager_)) return CommResult::kOk;
  manager_ = 0;
  return StartClient();
}

void CommControl::StopClient() {
  // Works even when the client never started: only the reset below then runs. Any events still
  // queued are dropped, not raised.
  CallScope scope(this);
  if (connected()) Disconnect(false);
  if (manager_ != 0 && inbox_.hwnd() != 0) {
    common::DebugOut("StopClient", common::kDebugEntry);
    inbox_.WatchPeer(manager_);
    // Old detach confirmations are dropped first; the wait is bounded by answer_ms, and the state
    // below is reset whether it came or not.
    while (inbox_.Take(ovcomm::WM_ovCommDetachCfm)) {
    }
    if (platform::PostMessage(manager_, ovcomm::WM_ovCommDetach, inbox_.hwnd(), 0)) {
      inbox_.WaitFor(ovcomm::WM_ovCommDetachCfm, options_.answer_ms);
    }
    common::DebugOut("StopClient", common::kDebugExit);
  }
  manager_ = 0;
  inbox_.Close();
  inbox_.WatchPeer(0);
  inbox_.messages().clear();
  main_channel_.reset();
  pending_.clear();
  lost_ = false;
  events_timer_.SetEnabled(false);
  link_timer_.SetEnabled(false);
}

CommResult CommControl::ShowConnections() {
  CallScope scope(this);
  // Does not attach: a manager reached here is used for this one message and not kept in manager_.
  platform::HWND target = manager_ != 0 && platform::IsWindow(manager_) ? manager_ : 0;
  if (target == 0) {
    std::string error;
    target = ReachManager(options_.start_manager, options_.manager_start_ms, &error);
    if (target == 0) {
      return Fail(CommResult::kCommServerUnreachable,
                  "cannot reach the connection manager: " + error);
    }
  }
  if (!platform::PostMessage(target, ovcomm::WM_ovCommShow, inbox_.hwnd(), 1)) {
    return Fail(CommResult::kCommServerUnreachable, "the connection manager cannot be reached");
  }
  return Ok();
}

// Raises the list from the table already held; the manager is not asked anything.
CommResult CommControl::RefreshPhones() {
  CallScope scope(this);
  const CommResult r = EnsureStarted();
  if (r != CommResult::kOk) return r;
  Raise({Pending::Kind::kPhoneList, {}, {}});
  return Ok();
}

CommResult CommControl::PairPhone(const std::string& address) {
  CallScope scope(this);
  if (address.empty()) return Fail(CommResult::kNoId, "no Bluetooth address was given");
  const CommResult r = EnsureStarted();
  if (r != CommResult::kOk) return r;
  const std::optional<int32_t> ref = WriteForManager(address);
  if (!ref) return Fail(CommResult::kOpenFailed, last_error_);
  // Ok means only that the request was posted: the outcome comes later as a PairReq or PairCfm
  // indication through Listen.
  if (!platform::PostMessage(manager_, ovcomm::WM_ovCommPairReq, inbox_.hwnd(), *ref)) {
    return Fail(CommResult::kCommServerUnreachable, "the connection manager cannot be reached");
  }
  return Ok();
}

// --- the link --------------------------------------------------------------------

CommResult CommControl::SelectPort(int32_t port) {
  // Only numbers from 1 to kMaxComNumber are taken; 0 gives "COM0 is not a port number". The
  // selection is only stored here; Connect uses it.
  if (port < 1 || port > platform::kMaxComNumber) {
    return Fail(CommResult::kNoPort, "COM" + std::to_string(port) + " is not a port number");
  }
  selection_ = Selection{port, {}};
  return Ok();
}

CommResult CommControl::SelectPort(const std::string& port_or_id) {
  // A string that parses as a port name is handled as that number; anything else non-empty is kept
  // as a phone id.
  if (const std::optional<int32_t> port = platform::ParseComName(port_or_id)) {
    return SelectPort(*port);
  }
  if (port_or_id.empty()) return Fail(CommResult::kNoId, "no phone id was given");
  selection_ = Selection{0, port_or_id};
  return Ok();
}

// Stale confirmations are drained before asking. A non-zero r is a failure of the exchange itself,
// while a non-zero answer is the port window's refusal; both go through ToCommResult.
CommResult CommControl::RequestOnPort(uint32_t msg, platform::LPARAM lparam, uint32_t cfm) {
  inbox_.WatchPeer(port_window());
  while (inbox_.Take(cfm)) {
  }
  platform::LPARAM answer = 0;
  const int32_t r = port_client_.Request(msg, lparam, cfm, options_.answer_ms, &answer);
  if (IsGone(r)) lost_ = true;
  if (r != 0) {
    return Fail(ToCommResult(r), "the port window did not confirm message " + std::to_string(msg) +
                                     ": " + CommResultText(ToCommResult(r)));
  }
  return answer == 0
             ? Ok()
             : Fail(ToCommResult(answer), "the port window refused message " + std::to_string(msg));
}

CommResult CommControl::SetTimeout(int32_t ms) {
  CallScope scope(this);
  // The value is kept while unlinked and sent by ApplyLinkSettings at the next Connect.
  timeout_ms_ = ms;
  if (!connected()) return Ok();
  return RequestOnPort(ovcomm::WM_ovCommSetTimeout, ms, ovcomm::WM_ovCommSetTimeoutCfm);
}

CommResult CommControl::SetCloseAfter(int32_t seconds) {
  CallScope scope(this);
  close_after_s_ = seconds;
  if (!connected()) return Ok();
  return RequestOnPort(ovcomm::WM_ovCommSetCloseAfter, seconds, ovcomm::WM_ovCommSetCloseAfterCfm);
}

CommResult CommControl::ApplyLinkSettings() {
  // Only positive values are sent. The first failure is returned while the link stays set up, so
  // Connect can report a failure with connected() still true.
  if (timeout_ms_ > 0) {
    const CommResult r =
        RequestOnPort(ovcomm::WM_ovCommSetTimeout, timeout_ms_, ovcomm::WM_ovCommSetTimeoutCfm);
    if (r != CommResult::kOk) return r;
  }
  if (close_after_s_ > 0) {
    return RequestOnPort(ovcomm::WM_ovCommSetCloseAfter, close_after_s_,
                         ovcomm::WM_ovCommSetCloseAfterCfm);
  }
  return Ok();
}

CommResult CommControl::Connect() {
  CallScope scope(this);
  if (!selection_) {
    return Fail(CommResult::kNoPort, "no port or phone id was selected: call SelectPort first");
  }
  // A link that ended before this call is announced as such, not dropped.
  if (lost_ && depth_ == 1) LinkLost();
  if (connected()) {
    // The same selection with a live port window keeps the link; a different one ends the old link
    // gently before opening the new one.
    if (linked_ == selection_ && platform::IsWindow(port_window())) return Ok();
    Disconnect(false);
  }
  CommResult r = EnsureStarted();
  if (r != CommResult::kOk) return r;
  common::DebugOut("Connect", common::kDebugEntry);
  const Selection want = *selection_;
  const std::string what = want.port != 0 ? ovcomm::ComName(want.port) : want.id;
  uint32_t request = ovcomm::WM_ovCommOpen;
  platform::LPARAM lparam = want.port;
  // An id travels as text in the manager's channel, and the request carries its reference instead
  // of a port number.
  if (want.port == 0) {
    const std::optional<int32_t> ref = WriteForManager(want.id);
    if (!ref) {
      common::DebugOut("Connect", common::kDebugExit);
      return Fail(CommResult::kOpenFailed, last_error_);
    }
    request = ovcomm::WM_ovCommOpenById;
    lparam = *ref;
  }
  inbox_.WatchPeer(manager_);
  while (inbox_.Take(ovcomm::WM_ovCommOpenCfm)) {
  }
  std::optional<Received> cfm;
  if (platform::PostMessage(manager_, request, inbox_.hwnd(), lparam)) {
    cfm = inbox_.WaitFor(ovcomm::WM_ovCommOpenCfm, options_.connect_ms);
  }
  if (!cfm) {
    const bool gone = inbox_.peer_gone() != 0 || !platform::IsWindow(manager_);
    if (gone) manager_ = 0;
    r = gone ? Fail(CommResult::kCommServerUnreachable,
                    "the connection manager ended while opening " + what)
             : Fail(CommResult::kTimeout, what + " was not opened within " +
                                              std::to_string(options_.connect_ms / 1000) + " s");
  } else if (cfm->wparam == manager_ || cfm->wparam == inbox_.hwnd()) {
    // The manager refused before any port window was asked.
    r = Fail(ToCommResult(cfm->lparam), "the connection manager refused " + what + ": " +
                                            CommResultText(ToCommResult(cfm->lparam)));
  } else if (cfm->lparam != 0) {
    // The port window attached this client for the open: let it go.
    platform::PostMessage(cfm->wparam, ovcomm::WM_ovCommDetach, inbox_.hwnd(), 0);
    r = Fail(ToCommResult(cfm->lparam),
             what + " could not be opened: " + CommResultText(ToCommResult(cfm->lparam)));
  } else if (port_client_.Adopt(&inbox_, cfm->wparam) != ovcomm::kOk) {
    platform::PostMessage(cfm->wparam, ovcomm::WM_ovCommDetach, inbox_.hwnd(), 0);
    r = Fail(CommResult::kOpenFailed,
             "cannot open the client's channel: " + port_client_.last_error());
  } else {
    // Success: the linked selection is recorded, an earlier loss forgotten, the link polled, and
    // the stored settings sent.
    linked_ = want;
    lost_ = false;
    link_timer_.SetEnabled(true);
    r = ApplyLinkSettings();
  }
  common::DebugOut("Connect", common::kDebugExit);
  return r;
}

// The answer is converted even on failure, from the Exchange that the other overload cleared.
CommResult CommControl::SendAndReceive(const std::string& command, std::string* answer) {
  Exchange e;
  const CommResult r = SendAndReceive(command, &e);
  *answer = BytesFromAnswer(e.answer);
  return r;
}

CommResult CommControl::SendAndReceive(const std::string& command, Exchange* exchange) {
  CallScope scope(this);
  *exchange = Exchange{};
  // A link already known lost is refused here until the loss is reported or a new Connect replaces
  // it.
  if (!connected() || lost_) {
    return Fail(CommResult::kNotOpen, "there is no link to a phone: Connect first");
  }
  const std::u16string text = CommandFromBytes(WithCarriageReturn(command));
  if (text.size() > kMaxCommandChars) {
    return Fail(CommResult::kNotFound,
                "the command is longer than " + std::to_string(kMaxCommandChars) + " characters");
  }
  inbox_.WatchPeer(port_window());
  // The port window's own wait plus answer_ms, so its time-out answer can still arrive before this
  // side gives up.
  const int64_t wait =
      (timeout_ms_ > 0 ? timeout_ms_ : kServerReceiveTimeoutMs) + options_.answer_ms;
  const int32_t r = port_client_.SendReceive(text, wait, exchange);
  if (IsGone(r)) lost_ = true;
  if (r == 0) return Ok();
  return Fail(ToCommResult(r), "the command got no answer: " + CommResultText(ToCommResult(r)));
}

// With at_once the close is confirmed before detaching; otherwise it is posted to happen when the
// port is idle, and nothing is awaited.
void CommControl::Disconnect(bool at_once) {
  CallScope scope(this);
  link_timer_.SetEnabled(false);
  linked_.reset();
  // A loss noticed before this call is dropped: an explicit Disconnect raises no PortClosed.
  lost_ = false;
  if (!connected()) return;
  common::DebugOut("Disconnect", common::kDebugEntry);
  if (at_once) {
    RequestOnPort(ovcomm::WM_ovCommClose, ovcomm::ToLParam(ovcomm::CloseMode::kNow),
                  ovcomm::WM_ovCommCloseCfm);
  } else {
    platform::PostMessage(port_window(), ovcomm::WM_ovCommClose, inbox_.hwnd(),
                          ovcomm::ToLParam(ovcomm::CloseMode::kWhenIdle));
  }
  port_client_.Detach();
  // Asking the port window about its close may have noticed it gone: that
  // is this Disconnect's end, not a PortClosed.
  lost_ = false;
  inbox_.WatchPeer(manager_);
  common::DebugOut("Disconnect", common::kDebugExit);
}

// The only path that raises PortClosed; the link state is cleared before the event is queued.
void CommControl::LinkLost() {
  lost_ = false;
  link_timer_.SetEnabled(false);
  linked_.reset();
  if (!connected()) return;
  common::DebugOut("CommControl: the link to port window " + std::to_string(port_window()) +
                   " ended");
  port_client_.Detach();
  inbox_.WatchPeer(manager_);
  Raise({Pending::Kind::kPortClosed, {}, {}});
}

void CommControl::CheckLink() {
  // Skipped during a call so polling cannot detach the link under a request; a vanished port
  // window counts as a lost link.
  if (depth_ > 0 || !connected()) return;
  if (!platform::IsWindow(port_window())) LinkLost();
}

// --- what arrives ------------------------------------------------------------------

bool CommControl::Listen(const Received& r) {
  // Returns false for the confirmations the calls above wait for and for unknown messages; the
  // default branch bounds how many of those are kept.
  const bool from_manager = manager_ != 0 && r.wparam == manager_;
  Indication ind{r.msg, r.wparam, r.lparam, {}};
  if (r.has_text) ind.text = common::Utf16ToUtf8(r.text);
  switch (r.msg) {
    case ovcomm::WM_ovCommAttachCfm:
      // The whole table follows.
      phones_.Clear();
      Raise({Pending::Kind::kIndication, ind, {}});
      return false;
    case ovcomm::WM_ovCommDetachCfm:
      Raise({Pending::Kind::kIndication, ind, {}});
      return false;
    case ovcomm::WM_ovCommDeviceKnownInd:
    case ovcomm::WM_ovCommConnectInd:
    case ovcomm::WM_ovCommDisconnectInd:
      // A port window this client is attached to reports its phone as well;
      // the manager relays the same change, in the table's terms.
      if (!from_manager || !r.has_text) return true;
      Raise({Pending::Kind::kIndication, ind, {}});
      if (r.msg == ovcomm::WM_ovCommDisconnectInd) {
        phones_.Gone(ind.text);
        Raise({Pending::Kind::kDisconnected, {}, ind.text});
      } else {
        phones_.Known(ind.text);
        if (r.msg == ovcomm::WM_ovCommConnectInd) {
          Raise({Pending::Kind::kConnected, {}, ind.text});
        }
      }
      return true;
    case ovcomm::WM_ovCommPairReq:
    case ovcomm::WM_ovCommPairCfm:
      Raise({Pending::Kind::kIndication, ind, {}});
      return true;
    case ovcomm::WM_ovCommUnsolicitedInd:
      // Only from the current port window; unsolicited text from any other window is ignored.
      if (connected() && r.wparam == port_window() && r.has_text) {
        // The phone's bytes, one per character, as answers carry them.
        Raise({Pending::Kind::kUnsolicited, {}, BytesFromAnswer(r.text)});
      }
      return true;
    case ovcomm::WM_ovCommClosedInd:
      if (connected() && r.wparam == port_window()) {
        // The link is not torn down inside the listener: lost_ lets RaisePending call LinkLost, or
        // a running call report it when it ends.
        lost_ = true;
        events_timer_.SetEnabled(true);
      }
      return true;
    default:
      while (inbox_.messages().size() >= kMaxStored) inbox_.messages().pop_front();
      return false;
  }
}

// During a call the event is only queued; the closing CallScope enables the timer.
void CommControl::Raise(Pending p) {
  pending_.push_back(std::move(p));
  if (depth_ == 0) events_timer_.SetEnabled(true);
}

void CommControl::RaisePending() {
  // Disabled first, so each enable gives one round of raising.
  events_timer_.SetEnabled(false);
  if (depth_ > 0) return;  // raised when the call under way returns
  // A pending loss is turned into a PortClosed event before the queue is taken.
  if (lost_) LinkLost();
  std::vector<Pending> due;
  // Swapped out, so handlers that call back into the control add to a fresh queue instead of the
  // one being walked.
  due.swap(pending_);
  for (Pending& p : due) {
    switch (p.kind) {
      case Pending::Kind::kIndication:
        // The handler is copied first, so a handler that resets its own function is not destroyed
        // while it runs.
        if (auto handler = OnIndication) handler(p.indication);
        break;
      case Pending::Kind::kPhoneList:
        if (auto handler = PhoneList) handler(phones_.Text());
        break;
      case Pending::Kind::kConnected:
        if (auto handler = PhoneConnected) handler(p.text);
        break;
      case Pending::Kind::kDisconnected:
        if (auto handler = PhoneDisconnected) handler(p.text);
        break;
      case Pending::Kind::kPortClosed:
        if (auto handler = PortClosed) handler();
        break;
      case Pending::Kind::kUnsolicited:
        if (auto handler = Unsolicited) handler(p.text);
        break;
    }
    // A handler that stopped the client wants nothing more.
    if (inbox_.hwnd() == 0) return;
  }
}

}  // namespace commctrl
