// A window of the comm control that keeps what arrives for it.
//
// Every message posted to the window is stored in arrival order. When its
// lParam is a text reference (length of at least one character) and the
// message is one that carries text, the text is copied out of the window's
// channel at once: the writer may come round to the same place soon, so a
// text is read when its message arrives, not when someone asks for it.
//
// The window procedure runs from the event loop, also inside the pumps of
// WaitFor, so messages may arrive while a caller waits for another one.
//
// The window's channel is held open from SetChannel until Close: a mapping
// lives only while some process has it open, so a reader that opened it
// per text would lose every text whose writer ended before it was read
// (and pay an open and a map for each one).
//
// One thread; not copyable or movable (the window procedure refers to it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "commctrl/comm_result.h"
#include "common/mem_mapped_file.h"
#include "platform/window.h"

namespace commctrl {

struct Received {
  uint32_t msg = 0;
  platform::WPARAM wparam = 0;
  platform::LPARAM lparam = 0;
  bool has_text = false;  // lparam was a readable text reference
  std::u16string text;
};

// Why a wait ended early because the window it waited on is gone, as the
// plain values that the waits return (see CommResult in comm_result.h).
constexpr int32_t kErrServerEnded = ToInt(CommResult::kServerEnded);
constexpr int32_t kErrPeerWindowClosed = ToInt(CommResult::kPeerWindowClosed);

// Why Inbox::Open just failed, and what to do (read right after it).
std::string WindowOpenError();

// The messages whose lParam may be a text reference (1387, 1474-1476).
bool CarriesText(uint32_t msg);
// A reference always has a length of at least one character, so it is at
// least 65536; smaller and negative values are result codes.
bool IsTextReference(platform::LPARAM lparam);

class Inbox {
 public:
  Inbox() = default;
  ~Inbox();
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // Creates the window. Its title must not be empty: a peer that finds an
  // empty title takes the window for gone. False when the session's window
  // table cannot be reached.
  bool Open(const std::string& title);
  // The mapping that texts for this window are read from. It is opened now
  // (made, when no program has made it yet) and held until Close, so that
  // texts stay readable after their writer ended. 0; -4 when it can be
  // neither opened nor made: channel_error() says why (a full /dev/shm, a
  // name taken by another user). Texts are then not read.
  int32_t SetChannel(const std::string& channel);
  const std::string& channel_error() const { return channel_error_; }
  // Reads the text that a reference points at out of the channel. False
  // when there is no channel or the reference is not inside it.
  bool ReadText(platform::LPARAM ref, std::u16string* text);
  // Destroys the window and lets the channel go; what was received stays
  // readable.
  void Close();

  platform::HWND hwnd() const { return hwnd_; }

  // Sees every message as it arrives (its text already read), before it is
  // stored; a listener that returns true has dealt with it and it is not
  // stored. Runs inside the window procedure, so inside any pump.
  using Listener = std::function<bool(const Received&)>;
  void SetListener(Listener listener) { listener_ = std::move(listener); }

  // The window whose answers this inbox waits for (the comm server's main
  // window or a port window); 0 watches none. Every wait ends early once it
  // is gone: destroyed, or its process ended (a window of a dead process
  // reads as gone), so that a crashed server is noticed at once instead of
  // at the end of a time-out.
  void WatchPeer(platform::HWND peer);
  // Why the last wait ended early: 0 when it did not (the message came or
  // the time ran out), kErrServerEnded or kErrPeerWindowClosed.
  int32_t peer_gone() const { return peer_gone_; }
  // Looks at the peer now: 0 while it is there, else as peer_gone().
  int32_t CheckPeer();

  enum class WaitEnd { kDone, kTimedOut, kPeerGone };
  // Pumps until `done()` is true, the watched peer is gone or `timeout_ms`
  // passed. When the peer is gone, what it posted before it went is still
  // handled and `done()` asked once more: an answer that came first wins.
  WaitEnd Wait(const std::function<bool()>& done, int64_t timeout_ms);

  // Removes and returns the first stored message numbered `msg` (any of
  // `msgs`); nullopt when there is none yet.
  std::optional<Received> Take(uint32_t msg);
  std::optional<Received> TakeAny(std::initializer_list<uint32_t> msgs);
  // Waits (as Wait) until such a message is stored; nullopt when the time
  // ran out or the peer is gone (see peer_gone()).
  std::optional<Received> WaitFor(uint32_t msg, int64_t timeout_ms);
  std::optional<Received> WaitForAny(std::initializer_list<uint32_t> msgs, int64_t timeout_ms);

  std::deque<Received>& messages() { return messages_; }

 private:
  void Store(uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam);

  // Looks at the peer, unless `throttled` and it looked a few milliseconds
  // ago (a look reads the session's window table and the owner's /proc
  // entry). True when it is gone; peer_gone_ says how.
  bool PeerGoneNow(bool throttled);

  platform::HWND hwnd_ = 0;
  Listener listener_;
  std::unique_ptr<common::cMemMappedFile> channel_;
  std::string channel_error_;
  std::deque<Received> messages_;
  platform::HWND peer_ = 0;
  int32_t peer_pid_ = 0;
  int64_t peer_checked_at_ = 0;
  int32_t peer_gone_ = 0;
};

}  // namespace commctrl
