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
// One thread; not copyable or movable (the window procedure refers to it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform/window.h"

namespace commctrl {

struct Received {
  uint32_t msg = 0;
  platform::WPARAM wparam = 0;
  platform::LPARAM lparam = 0;
  bool has_text = false;  // lparam was a readable text reference
  std::u16string text;
};

// Results of the client library's own, beside the protocol's codes: a wait
// ended because the window it waited on is gone. Never sent in a message.
// The comm server's process ended (crashed, was killed) before it answered.
constexpr int32_t kErrServerEnded = -19;
// The window closed while its process still runs (the server let the port
// object go).
constexpr int32_t kErrPeerWindowClosed = -20;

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
  // The mapping that texts for this window are read from.
  void SetChannel(const std::string& channel) { channel_ = channel; }
  // Destroys the window; what was received stays readable.
  void Close();

  platform::HWND hwnd() const { return hwnd_; }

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
  std::string channel_;
  std::deque<Received> messages_;
  platform::HWND peer_ = 0;
  int32_t peer_pid_ = 0;
  int64_t peer_checked_at_ = 0;
  int32_t peer_gone_ = 0;
};

}  // namespace commctrl
