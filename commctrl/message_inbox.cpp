/*
 * Gives a client a hidden window whose procedure stores each incoming message, reading the text
 * that some messages reference from a shared-memory channel chosen with SetChannel. A listener may
 * consume a message before it is queued; otherwise callers remove queued messages by number with
 * Take/TakeAny, or wait for them with WaitFor/WaitForAny. Waits pump the event loop and, after
 * WatchPeer names a peer window, also notice that peer disappearing and record why in peer_gone_.
 * Open starts over through Close, which drops the window, the channel and its error.
 */
#include "commctrl/message_inbox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/session.h"

namespace commctrl {

namespace {
// Minimum gap between throttled peer checks during a wait.
constexpr int64_t kPeerCheckMs = 20;
}  // namespace

std::string WindowOpenError() {
  // errno is saved first because SessionError may change it; a session refusal takes precedence
  // over the errno text.
  const int err = errno;
  std::string refused = platform::SessionError();
  if (!refused.empty()) return refused;
  return std::string("cannot create a window in this session (") + std::strerror(err) +
         "); check that FERNLINK_HOME or the runtime folder is writable";
}

// Only these five messages may carry text in lparam; others are stored with their raw parameters.
bool CarriesText(uint32_t msg) {
  return msg == ovcomm::WM_ovCommReceiveCfm || msg == ovcomm::WM_ovCommDeviceKnownInd ||
         msg == ovcomm::WM_ovCommConnectInd || msg == ovcomm::WM_ovCommDisconnectInd ||
         msg == ovcomm::WM_ovCommUnsolicitedInd;
}

// lparam values below 0x10000 are kept as plain values and are not read from the channel.
bool IsTextReference(platform::LPARAM lparam) { return lparam >= 0x10000; }

Inbox::~Inbox() { Close(); }

bool Inbox::Open(const std::string& title) {
  Close();
  hwnd_ = platform::CreateWindowHandle(
      title,
      [this](platform::HWND, uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam) {
        Store(msg, wparam, lparam);
        return 0;
      });
  return hwnd_ != 0;
}

void Inbox::Close() {
  if (hwnd_ != 0) platform::DestroyWindow(hwnd_);
  hwnd_ = 0;
  channel_.reset();
  channel_error_.clear();
}

int32_t Inbox::SetChannel(const std::string& channel) {
  // Asking again for the open channel's name keeps the existing mapping.
  if (channel_ && channel_->FileMapName == channel) return ovcomm::kOk;
  channel_ = ovcomm::OpenMessageChannel(channel);
  channel_error_.clear();
  // CreateFile holds the mapping for as long as the channel object lives.
  if (channel_->CreateFile() == -4) {
    channel_error_ = channel_->LastError();
    channel_.reset();
    return ovcomm::kErrOpenFailed;
  }
  return ovcomm::kOk;
}

bool Inbox::ReadText(platform::LPARAM ref, std::u16string* text) {
  if (!channel_) return false;
  // The reference is cut to 32 bits and unpacked into an offset and length within the mapping.
  const ovcomm::TextRef where = ovcomm::UnpackTextRef(static_cast<int32_t>(ref));
  return channel_->MemRead(static_cast<int32_t>(where.offset), static_cast<int32_t>(where.length),
                           *text) == 0;
}

void Inbox::Store(uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam) {
  Received r{msg, wparam, lparam, false, {}};
  // has_text stays false, with empty text, when no reference is present or the read fails.
  if (CarriesText(msg) && IsTextReference(lparam)) r.has_text = ReadText(lparam, &r.text);
  // A listener that returns true consumes the message, and it is never queued.
  if (listener_ && listener_(r)) return;
  messages_.push_back(std::move(r));
}

std::optional<Received> Inbox::TakeAny(std::initializer_list<uint32_t> msgs) {
  // Takes the oldest queued message whose number is in msgs; all others keep their order.
  const auto it = std::find_if(messages_.begin(), messages_.end(), [&](const Received& r) {
    return std::find(msgs.begin(), msgs.end(), r.msg) != msgs.end();
  });
  if (it == messages_.end()) return std::nullopt;
  Received r = std::move(*it);
  messages_.erase(it);
  return r;
}

std::optional<Received> Inbox::Take(uint32_t msg) { return TakeAny({msg}); }

void Inbox::WatchPeer(platform::HWND peer) {
  peer_ = peer;
  // The pid is taken now because it is used to tell a closed window from an ended process after
  // the window has gone.
  peer_pid_ = peer != 0 ? platform::GetWindowProcessId(peer) : 0;
  peer_checked_at_ = 0;
  peer_gone_ = 0;
}

bool Inbox::PeerGoneNow(bool throttled) {
  if (peer_ == 0) return false;
  const int64_t now = platform::TickCount();
  // When throttled, checks at most once per kPeerCheckMs; the first check, with peer_checked_at_
  // still 0, runs at once.
  if (throttled && peer_checked_at_ != 0 && now - peer_checked_at_ < kPeerCheckMs) return false;
  peer_checked_at_ = now;
  if (platform::IsWindow(peer_)) return false;
  // Window gone but process alive gives kErrPeerWindowClosed; otherwise, including an unknown pid,
  // kErrServerEnded.
  peer_gone_ = peer_pid_ != 0 && platform::process::IsAlive(peer_pid_) ? kErrPeerWindowClosed
                                                                       : kErrServerEnded;
  return true;
}

// Unthrottled single check; 0 when no peer is watched or its window still exists.
int32_t Inbox::CheckPeer() {
  peer_gone_ = 0;
  PeerGoneNow(false);
  return peer_gone_;
}

Inbox::WaitEnd Inbox::Wait(const std::function<bool()>& done, int64_t timeout_ms) {
  peer_gone_ = 0;
  // done is tried before any pumping, so an already queued message returns without waiting.
  if (done()) return WaitEnd::kDone;
  bool gone = false;
  const bool finished = platform::PumpUntil(
      [&] {
        if (done()) return true;
        gone = PeerGoneNow(true);
        return gone;
      },
      timeout_ms);
  if (!gone) return finished ? WaitEnd::kDone : WaitEnd::kTimedOut;
  // Messages the peer posted before it went may still wait in the socket.
  platform::Pump();
  // A reply that arrived just before the peer went still counts as done, and peer_gone_ is reset
  // to 0.
  if (done()) {
    peer_gone_ = 0;
    return WaitEnd::kDone;
  }
  return WaitEnd::kPeerGone;
}

std::optional<Received> Inbox::WaitForAny(std::initializer_list<uint32_t> msgs,
                                          int64_t timeout_ms) {
  std::optional<Received> found;
  // The empty optional covers both a timeout and a vanished peer; peer_gone_ keeps which of the
  // two it was.
  Wait(
      [&] {
        found = TakeAny(msgs);
        return found.has_value();
      },
      timeout_ms);
  return found;
}

std::optional<Received> Inbox::WaitFor(uint32_t msg, int64_t timeout_ms) {
  return WaitForAny({msg}, timeout_ms);
}

}  // namespace commctrl
