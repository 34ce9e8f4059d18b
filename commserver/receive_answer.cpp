#include "commserver/receive_answer.h"

#include <algorithm>
#include <cctype>

#include "platform/event_loop.h"

namespace commx {

bool AnswerHasFinalResult(const std::string& answer) {
  std::string tail = answer.substr(answer.size() > 30 ? answer.size() - 30 : 0);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return tail.find("\r\nOK") != std::string::npos || tail.find("\r\nERROR") != std::string::npos;
}

std::string ReceiveAnswer(SerialLink& link, int port, int timeout_ms) {
  // Deadlines on the monotonic clock: the rule is the same as with seconds
  // since midnight, without the midnight special cases.
  const int64_t start = platform::TickCount();
  const int64_t hard_deadline = start + std::max(timeout_ms, 0) + kReceiveHardLimitMs;
  int64_t quiet_deadline = 0;
  std::string answer;
  while (true) {
    std::string got;
    const int n = link.Read(port, &got);
    const int64_t now = platform::TickCount();
    if (n > 0 && !got.empty()) {
      answer += got;
      quiet_deadline = now + 1000;
      if (answer.size() >= kReceiveMaxChars) {
        answer.resize(kReceiveMaxChars);
        break;
      }
    } else {
      if (!answer.empty() && now > quiet_deadline) break;
      if (answer.empty() && now >= start + timeout_ms) break;
      // Waiting on the device instead of a fixed 4-ms sleep: returns early
      // when data arrives, and never spins while a drain waits for quiet.
      link.WaitForData(port, 4);
    }
    if (AnswerHasFinalResult(answer)) break;
    if (platform::TickCount() > hard_deadline) break;
    platform::Pump();
  }
  if (!answer.empty()) platform::Sleep(5);
  return answer;
}

}  // namespace commx
