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

  // Removes and returns the first stored message numbered `msg` (any of
  // `msgs`); nullopt when there is none yet.
  std::optional<Received> Take(uint32_t msg);
  std::optional<Received> TakeAny(std::initializer_list<uint32_t> msgs);
  // Pumps until such a message is stored or `timeout_ms` passed.
  std::optional<Received> WaitFor(uint32_t msg, int64_t timeout_ms);
  std::optional<Received> WaitForAny(std::initializer_list<uint32_t> msgs, int64_t timeout_ms);

  std::deque<Received>& messages() { return messages_; }

 private:
  void Store(uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam);

  platform::HWND hwnd_ = 0;
  std::string channel_;
  std::deque<Received> messages_;
};

}  // namespace commctrl
