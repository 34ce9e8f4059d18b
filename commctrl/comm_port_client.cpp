/*
 * Runs the client side of a port window's protocol. Attach or Adopt sets up an inbox window and
 * the input channel. Request, and the calls built on it, post one message and pump until its
 * confirmation comes. Each posted command's Exchange goes into pending_. Collect fills it from the
 * send and receive confirmations in arrival order and moves it to finished_, where TakeExchange or
 * SendReceive pick it up. FailPending empties pending_ with a reason once the port window is gone.
 * inbox_ points at own_inbox_ or at one lent by Adopt; Detach always returns it to own_inbox_ and
 * clears port_window_, input_ and pending_.
 */
#include "commctrl/comm_port_client.h"

#include "commctrl/comm_server_caller.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace commctrl {

// Detach posts the detach message only when both handles are known, and closes the window only
// when it is the client's own.
CommPortClient::~CommPortClient() { Detach(); }

int32_t CommPortClient::Attach(platform::HWND port_window, int64_t timeout_ms) {
  // The window and channels are made only when the current inbox has no window, so a repeated
  // Attach reuses what is already held.
  if (inbox_->hwnd() == 0) {
    const int32_t opened = OpenWindowAndChannels();
    if (opened != ovcomm::kOk) return opened;
  }
  port_window_ = port_window;
  inbox_->WatchPeer(port_window);
  if (!platform::PostMessage(port_window, ovcomm::WM_ovCommAttach, inbox_->hwnd(), 0)) {
    // A failed post is told apart: CheckPeer gives a nonzero reason when the port window or its
    // process is gone, otherwise the failure is reported as a timeout.
    const int32_t gone = inbox_->CheckPeer();
    return gone != 0 ? gone : ovcomm::kErrTimeout;
  }
  // The server does not confirm an attach; a ping posted after it is
  // answered once the attach has been handled.
  platform::LPARAM ignored = 0;
  return Request(ovcomm::WM_ovCommPing, 0, ovcomm::WM_ovCommPingCfm, timeout_ms, &ignored);
}

int32_t CommPortClient::OpenWindowAndChannels() {
  last_error_.clear();
  if (!inbox_->Open("Fernlink comm client")) {
    last_error_ = WindowOpenError();
    return ovcomm::kErrOpenFailed;
  }
  // Both channels are made (or opened) and held before the server is
  // asked to attach, so that a full /dev/shm or a name taken by someone
  // else is reported as such and not as a phone that never answered.
  input_ = ovcomm::OpenMessageChannel(ovcomm::ClientInChannel(inbox_->hwnd()));
  // The output channel is held by the inbox and the input channel by input_; a failure of either
  // leaves its reason in last_error_.
  if (inbox_->SetChannel(ovcomm::ClientOutChannel(inbox_->hwnd())) != ovcomm::kOk) {
    last_error_ = inbox_->channel_error();
  } else if (input_->CreateFile() == -4) {
    last_error_ = input_->LastError();
  } else {
    return ovcomm::kOk;
  }
  // On failure the window is closed and input_ dropped, so hwnd() is 0 again and the next Attach
  // starts over.
  inbox_->Close();
  input_.reset();
  return ovcomm::kErrOpenFailed;
}

int32_t CommPortClient::Adopt(Inbox* inbox, platform::HWND port_window) {
  // Detach first drops any earlier attachment and closes the own window, so the lent inbox is the
  // only one in use.
  Detach();
  last_error_.clear();
  input_ = ovcomm::OpenMessageChannel(ovcomm::ClientInChannel(inbox->hwnd()));
  if (input_->CreateFile() == -4) {
    last_error_ = input_->LastError();
    input_.reset();
    return ovcomm::kErrOpenFailed;
  }
  // inbox_ is switched only after the channel was had, so on failure the client stays on its own,
  // closed inbox.
  inbox_ = inbox;
  port_window_ = port_window;
  inbox_->WatchPeer(port_window);
  return ovcomm::kOk;
}

void CommPortClient::Detach() {
  if (inbox_->hwnd() != 0 && port_window_ != 0) {
    platform::PostMessage(port_window_, ovcomm::WM_ovCommDetach, inbox_->hwnd(), 0);
  }
  // A borrowed window stays with its owner.
  if (inbox_ == &own_inbox_) inbox_->Close();
  // The peer watch is cleared even on a lent inbox, before inbox_ goes back to own_inbox_.
  inbox_->WatchPeer(0);
  inbox_ = &own_inbox_;
  input_.reset();
  port_window_ = 0;
  pending_.clear();
}

int32_t CommPortClient::Request(uint32_t msg, platform::LPARAM lparam, uint32_t cfm,
                                int64_t timeout_ms, platform::LPARAM* answer) {
  if (!platform::PostMessage(port_window_, msg, inbox_->hwnd(), lparam)) {
    const int32_t gone = inbox_->CheckPeer();
    return gone != 0 ? gone : ovcomm::kErrTimeout;
  }
  const std::optional<Received> r = inbox_->WaitFor(cfm, timeout_ms);
  // WaitFor gives nothing both on timeout and when the peer is gone; peer_gone() decides which
  // result is returned.
  if (!r) return inbox_->peer_gone() != 0 ? inbox_->peer_gone() : ovcomm::kErrTimeout;
  *answer = r->lparam;
  return ovcomm::kOk;
}

int32_t CommPortClient::Open(int64_t timeout_ms) {
  platform::LPARAM result = 0;
  const int32_t asked =
      Request(ovcomm::WM_ovCommOpen, 0, ovcomm::WM_ovCommOpenCfm, timeout_ms, &result);
  // A failed request wins; otherwise the confirmation's lParam is the result, e.g. 0 when the port
  // opened.
  return asked != 0 ? asked : result;
}

int32_t CommPortClient::CheckPhone(int64_t timeout_ms, std::string* connect) {
  connect->clear();
  if (!platform::PostMessage(port_window_, ovcomm::WM_ovCommCheckComm, inbox_->hwnd(), 0)) {
    const int32_t gone = inbox_->CheckPeer();
    return gone != 0 ? gone : ovcomm::kErrTimeout;
  }
  // A check reports its phone (1475) before it ends (1457); the port
  // window's messages arrive in order.
  bool ended = false;
  const Inbox::WaitEnd end = inbox_->Wait(
      [&] {
        // All connect and disconnect indications taken so far are drained. The last one decides
        // *connect; a disconnect, or a connect without text, leaves it empty.
        while (std::optional<Received> r =
                   inbox_->TakeAny({ovcomm::WM_ovCommConnectInd, ovcomm::WM_ovCommDisconnectInd})) {
          *connect = r->msg == ovcomm::WM_ovCommConnectInd && r->has_text
                         ? common::Utf16ToUtf8(r->text)
                         : std::string();
        }
        // ended stays true across calls of the predicate, so the wait ends on the first pass after
        // the confirmation was taken.
        if (inbox_->Take(ovcomm::WM_ovCommCheckCommCfm)) ended = true;
        return ended;
      },
      timeout_ms);
  if (end == Inbox::WaitEnd::kDone) return ovcomm::kOk;
  return end == Inbox::WaitEnd::kPeerGone ? inbox_->peer_gone() : ovcomm::kErrTimeout;
}

bool CommPortClient::EndServer(int64_t wait_ms) {
  if (inbox_->hwnd() == 0 || port_window_ == 0) return false;
  // The pid is read before Detach, which clears port_window_.
  const int32_t pid = platform::GetWindowProcessId(port_window_);
  platform::LPARAM closed = -1;
  // given_back needs a successful request and a confirmation carrying kOk; closed starts at -1, so
  // it cannot read as kOk unless an answer was written.
  const bool given_back = Request(ovcomm::WM_ovCommClose, kCloseNow, ovcomm::WM_ovCommCloseCfm,
                                  wait_ms, &closed) == 0 &&
                          closed == ovcomm::kOk;
  platform::PostMessage(port_window_, ovcomm::WM_ovCommQuit, inbox_->hwnd(),
                        given_back ? kQuitEndProcess : kQuitWhenIdle);
  Detach();
  if (!given_back || pid == 0) return false;
  // Only after a given-back close is the process waited for; the pump gives true once IsAlive
  // reports it gone, false after wait_ms.
  return platform::PumpUntil([pid] { return !platform::process::IsAlive(pid); }, wait_ms);
}

int32_t CommPortClient::PostSendReceive(const std::u16string& command) {
  // Length is checked before attachment, so an empty command reports kErrNothing even on a
  // detached client.
  if (command.empty() || command.size() > kMaxCommandChars) return ovcomm::kErrNothing;
  if (inbox_->hwnd() == 0 || port_window_ == 0 || !input_) return ovcomm::kErrNotAttached;
  const int32_t written = input_->MemWrite(command);
  if (written != 0) return written;
  // The write's position and length are packed into one lParam; when PackTextRef gives nothing,
  // kErrNothing is returned.
  const std::optional<int32_t> ref =
      ovcomm::PackTextRef(static_cast<uint32_t>(input_->LastWritePos()),
                          static_cast<uint32_t>(input_->LastWriteLength()));
  if (!ref) return ovcomm::kErrNothing;
  if (!platform::PostMessage(port_window_, ovcomm::WM_ovCommSendReceive, inbox_->hwnd(), *ref)) {
    const int32_t gone = inbox_->CheckPeer();
    return gone != 0 ? gone : ovcomm::kErrBusy;
  }
  // The exchange is queued only after the post succeeded, so a failed post leaves no pending entry
  // to be matched with a later confirmation.
  Exchange e;
  e.command = command;
  pending_.push_back(std::move(e));
  return ovcomm::kOk;
}

void CommPortClient::Collect() {
  while (!pending_.empty()) {
    Exchange& head = pending_.front();
    // send_result starts at -16, so the head first waits for the send confirmation and, once that
    // carried 0, for the receive confirmation.
    const bool sent = head.send_result == 0;
    std::optional<Received> r =
        inbox_->Take(sent ? ovcomm::WM_ovCommReceiveCfm : ovcomm::WM_ovCommSendCfm);
    // Collecting stops at the first missing confirmation with the head left in place; answers are
    // matched only to the oldest pending command.
    if (!r) return;
    if (!sent) {
      head.send_result = r->lparam;
      if (head.send_result == 0) continue;  // the answer follows in 1387
    } else if (IsTextReference(r->lparam)) {
      // A text reference counts as 0 only when text came with it; e.g. send result 0, then a
      // reference with text "OK", finishes with answer "OK" and receive_result 0.
      head.receive_result = r->has_text ? 0 : ovcomm::kErrNothing;
      head.answer = std::move(r->text);
    } else {
      head.receive_result = r->lparam;
    }
    finished_.push_back(std::move(head));
    pending_.pop_front();
  }
}

bool CommPortClient::TakeExchange(Exchange* out) {
  Collect();
  if (finished_.empty()) return false;
  *out = std::move(finished_.front());
  finished_.pop_front();
  return true;
}

void CommPortClient::FailPending(int32_t reason) {
  while (!pending_.empty()) {
    Exchange& head = pending_.front();
    (head.send_result != 0 ? head.send_result : head.receive_result) = reason;
    finished_.push_back(std::move(head));
    pending_.pop_front();
  }
}

bool CommPortClient::WaitIdle(int64_t timeout_ms) {
  const Inbox::WaitEnd end = inbox_->Wait(
      [this] {
        Collect();
        return pending_.empty();
      },
      timeout_ms);
  // Only a gone peer fails the rest; after a timeout the commands stay pending and may still be
  // collected later.
  if (end == Inbox::WaitEnd::kPeerGone) FailPending(inbox_->peer_gone());
  return pending_.empty();
}

int32_t CommPortClient::SendReceive(const std::u16string& command, int64_t timeout_ms,
                                    Exchange* out) {
  *out = Exchange{};
  out->command = command;
  const int32_t posted = PostSendReceive(command);
  if (posted != 0) return posted;
  // before counts the new command, which is last in pending_; e.g. 1 finished and 2 pending gives
  // 3, and finished_ reaching 3 means the new command finished too.
  const size_t before = finished_.size() + pending_.size();
  const Inbox::WaitEnd end = inbox_->Wait(
      [&] {
        Collect();
        return finished_.size() >= before;
      },
      timeout_ms);
  if (end == Inbox::WaitEnd::kPeerGone) FailPending(inbox_->peer_gone());
  if (finished_.size() < before) {
    // No complete answer in time: give up on this command, so that a late
    // answer is not taken for the next command's.
    *out = std::move(pending_.back());
    pending_.pop_back();
    return out->send_result != 0 ? out->send_result : out->receive_result;
  }
  *out = std::move(finished_.back());
  finished_.pop_back();
  if (out->send_result != 0) return out->send_result;
  return out->receive_result;
}

}  // namespace commctrl
