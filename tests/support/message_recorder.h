// Windows that record every message they receive, for tests that check what
// a program posts or sends to them.
//
// Recorded messages are kept by value in arrival order; nothing handed out
// points into the record, so a message that arrives later (during a pump)
// never invalidates what a test holds.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window.h"

namespace fltest {

struct Message {
  platform::HWND to = 0;
  uint32_t msg = 0;
  platform::WPARAM wparam = 0;
  platform::LPARAM lparam = 0;
  int64_t at = 0;  // platform::TickCount() on arrival (the virtual clock in tests using one)

  bool operator==(const Message&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Message& m);

class MessageRecorder {
 public:
  MessageRecorder() = default;
  // Destroys the windows it made.
  ~MessageRecorder();
  MessageRecorder(const MessageRecorder&) = delete;
  MessageRecorder& operator=(const MessageRecorder&) = delete;

  // A window titled `title` that records what it receives and answers
  // `answer` to every sent message; 0 when it could not be made.
  platform::HWND NewWindow(const std::string& title, platform::LRESULT answer = 0);
  // A window procedure that records into this recorder, for tests that make
  // the window themselves.
  platform::WndProc Proc(platform::LRESULT answer = 0);

  // Pumps the loop until a message `msg` to `to` arrives that no earlier
  // Take or WaitFor returned, or `timeout_ms` passed (on the loop's clock).
  // Returns the earliest such message and marks it taken; messages before
  // it stay available.
  std::optional<Message> WaitFor(platform::HWND to, uint32_t msg, int64_t timeout_ms);
  // The earliest untaken message `msg` to `to` already recorded, without
  // pumping.
  std::optional<Message> Take(platform::HWND to, uint32_t msg);

  // Everything recorded, in arrival order (taken or not).
  const std::vector<Message>& messages() const { return messages_; }
  // Everything recorded for `to`.
  std::vector<Message> To(platform::HWND to) const;
  int Count(platform::HWND to, uint32_t msg) const;
  // Forgets what was recorded; the windows stay.
  void Clear();

 private:
  std::vector<Message> messages_;
  std::vector<bool> taken_;  // one flag per recorded message
  std::vector<platform::HWND> windows_;
};

}  // namespace fltest
