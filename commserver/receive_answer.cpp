#include "commserver/receive_answer.h"

#include <algorithm>
#include <cctype>

#include "platform/event_loop.h"

namespace commx {

namespace {

// The final result is looked for in this many trailing characters.
constexpr size_t kResultWindow = 30;
constexpr int64_t kQuietMs = 1000;
constexpr int kWaitSliceMs = 4;

std::string Tail(const std::string& text) {
  return text.substr(text.size() > kResultWindow ? text.size() - kResultWindow : 0);
}

// Reads and discards the rest of an answer that was cut, until its final
// result, a second of quiet, a failing device or kDrainLimitMs. `tail` holds
// the last characters received so far (also those beyond the cap), so that a
// final result split across reads is still seen.
void DrainRestOfAnswer(SerialLink& link, int port, std::string tail) {
  const int64_t start = platform::TickCount();
  int64_t quiet_deadline = start + kQuietMs;
  while (!AnswerHasFinalResult(tail)) {
    std::string got;
    const int n = link.Read(port, &got);
    const int64_t now = platform::TickCount();
    if (n < 0) return;
    if (n > 0 && !got.empty()) {
      tail = Tail(tail + got);
      quiet_deadline = now + kQuietMs;
    } else {
      if (now > quiet_deadline) return;
      link.WaitForData(port, kWaitSliceMs);
    }
    if (platform::TickCount() - start > kDrainLimitMs) return;
    platform::Pump();
  }
}

}  // namespace

bool EndsWithFinalResult(const std::string& answer) {
  size_t end = answer.find_last_not_of("\r\n");
  if (end == std::string::npos || end + 1 == answer.size()) return false;
  const size_t start = answer.find_last_of("\r\n", end);
  std::string line = answer.substr(start == std::string::npos ? 0 : start + 1,
                                   end + 1 - (start == std::string::npos ? 0 : start + 1));
  std::transform(line.begin(), line.end(), line.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static const char* const kWhole[] = {"OK",   "ERROR",     "NO CARRIER",
                                       "BUSY", "NO ANSWER", "NO DIALTONE"};
  for (const char* w : kWhole) {
    if (line == w) return true;
  }
  return line.rfind("+CME ERROR", 0) == 0 || line.rfind("+CMS ERROR", 0) == 0;
}

bool OnlyEchoOf(const std::string& answer, const std::string& sent) {
  auto without_breaks = [](const std::string& s) {
    std::string out;
    for (const char c : s) {
      if (c != '\r' && c != '\n') out += c;
    }
    return out;
  };
  const std::string got = without_breaks(answer);
  const std::string echo = without_breaks(sent);
  return !got.empty() && got.size() <= echo.size() && echo.compare(0, got.size(), got) == 0;
}

bool AnswerHasFinalResult(const std::string& answer) {
  std::string tail = Tail(answer);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail.find("\r\nOK") != std::string::npos || tail.find("\r\nERROR") != std::string::npos;
}

std::string ReceiveAnswer(SerialLink& link, int port, int timeout_ms, const std::string& sent) {
  // Deadlines on the monotonic clock: the rule is the same as with seconds
  // since midnight, without the midnight special cases.
  const int64_t start = platform::TickCount();
  const int64_t hard_deadline = start + std::max(timeout_ms, 0) + kReceiveHardLimitMs;
  int64_t quiet_deadline = 0;
  std::string answer;
  // Set when a limit ends the answer before the device did: the last
  // characters received, for the drain.
  std::string cut_tail;
  bool cut = false;
  while (true) {
    std::string got;
    const int n = link.Read(port, &got);
    const int64_t now = platform::TickCount();
    if (n > 0 && !got.empty()) {
      answer += got;
      quiet_deadline = now + kQuietMs;
      if (answer.size() >= kReceiveMaxChars) {
        cut_tail = Tail(answer);
        cut = true;
        answer.resize(kReceiveMaxChars);
        break;
      }
    } else {
      const bool nothing_yet = answer.empty() || (!sent.empty() && OnlyEchoOf(answer, sent));
      if (!nothing_yet && now > quiet_deadline) break;
      if (nothing_yet && now >= start + timeout_ms) break;
      // Waiting on the device instead of a fixed 4-ms sleep: returns early
      // when data arrives, and never spins while a drain waits for quiet.
      link.WaitForData(port, kWaitSliceMs);
    }
    if (AnswerHasFinalResult(answer)) break;
    if (platform::TickCount() > hard_deadline) {
      cut_tail = Tail(answer);
      cut = !answer.empty();
      break;
    }
    platform::Pump();
  }
  if (cut) DrainRestOfAnswer(link, port, cut_tail);
  if (!answer.empty()) platform::Sleep(5);
  return answer;
}

}  // namespace commx
