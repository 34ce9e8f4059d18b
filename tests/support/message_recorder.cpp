/*
 * Records each message arriving at its windows along with the tick count, keeping a parallel
 * taken_ flag per message so that Take and WaitFor hand out each match once. Windows made through
 * NewWindow are destroyed with the recorder, while Proc gives the same recording procedure to
 * windows made elsewhere.
 */
#include "tests/support/message_recorder.h"

#include "platform/event_loop.h"

namespace fltest {

std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{to " << m.to << ", msg " << m.msg << ", wParam " << m.wparam << ", lParam "
             << m.lparam << ", at " << m.at << "}";
}

MessageRecorder::~MessageRecorder() {
  for (platform::HWND w : windows_) platform::DestroyWindow(w);
}

platform::WndProc MessageRecorder::Proc(platform::LRESULT answer) {
  // The procedure captures this, so the recorder must outlive every window that uses it.
  return [this, answer](platform::HWND to, uint32_t msg, platform::WPARAM w, platform::LPARAM l) {
    messages_.push_back(Message{to, msg, w, l, platform::TickCount()});
    // messages_ and taken_ grow together, which keeps the index Take uses valid in both.
    taken_.push_back(false);
    return answer;
  };
}

platform::HWND MessageRecorder::NewWindow(const std::string& title, platform::LRESULT answer) {
  const platform::HWND w = platform::CreateWindowHandle(title, Proc(answer));
  if (w != 0) windows_.push_back(w);
  return w;
}

std::optional<Message> MessageRecorder::Take(platform::HWND to, uint32_t msg) {
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (!taken_[i] && messages_[i].to == to && messages_[i].msg == msg) {
      taken_[i] = true;
      return messages_[i];
    }
  }
  return std::nullopt;
}

std::optional<Message> MessageRecorder::WaitFor(platform::HWND to, uint32_t msg,
                                                int64_t timeout_ms) {
  std::optional<Message> found;
  // found holds the last Take result, so a message returned here is already marked taken and the
  // same match is never handed out twice.
  platform::PumpUntil([&] { return (found = Take(to, msg)).has_value(); }, timeout_ms);
  return found;
}

std::vector<Message> MessageRecorder::To(platform::HWND to) const {
  std::vector<Message> out;
  for (const Message& m : messages_) {
    if (m.to == to) out.push_back(m);
  }
  return out;
}

int MessageRecorder::Count(platform::HWND to, uint32_t msg) const {
  int n = 0;
  for (const Message& m : messages_) n += (m.to == to && m.msg == msg) ? 1 : 0;
  return n;
}

void MessageRecorder::Clear() {
  // Both vectors are cleared together so they stay the same length; the windows stay and keep
  // recording.
  messages_.clear();
  taken_.clear();
}

}  // namespace fltest
