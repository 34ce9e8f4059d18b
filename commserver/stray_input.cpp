/*
 * Keeps a phone's output that belongs to no command apart from the answers handed to clients.
 * ReadIdle collects complete lines while no command is pending. BeforeSend empties the port and
 * records the command, and Receive then collects the answer and strips anything before the echo as
 * well as unsolicited lines. NoteClientAnswer marks an answer that ended without a final result,
 * so that AwaitOwedAnswer later reads its rest. Every set-aside byte passes through KeepApart,
 * which logs each line and hands unsolicited ones to a callback; sent_, partial_, owed_until_ and
 * received_for_command_ carry the state between these calls.
 */
#include "commserver/stray_input.h"

#include <algorithm>
#include <cctype>

#include "commserver/receive_answer.h"
#include "platform/event_loop.h"

namespace commx {

namespace {

// Same quiet rule as ReceiveAnswer: once something has come, one second without bytes ends a late
// answer.
constexpr int64_t kQuietMs = 1000;
constexpr int kWaitSliceMs = 4;

// Result codes a phone sends on its own, not as an answer.
bool IsUnsolicited(const std::string& line) {
  std::string up = line;
  std::transform(up.begin(), up.end(), up.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // NO CARRIER can also be a final result, so TakeOutUnsolicited never strips it from an answer.
  if (up == "RING" || up == "NO CARRIER") return true;
  static const char* const kPrefixes[] = {
      "+CRING:", "+CLIP:", "+CMTI:",  "+CMT:",  "+CDS:",  "+CDSI:", "+CBM:",
      "+CBMI:",  "+CREG:", "+CGREG:", "+CIEV:", "+CUSD:", "+CCWA:", "+CKEV:",
      "*ECAV:",  "*EKSE:", "+CSSI:",  "+CSSU:", "+CLAV:", "+CGEV:"};
  for (const char* p : kPrefixes) {
    // Prefix match on the upper-cased line, so "+CMTI: ..." counts whatever follows the colon.
    if (up.rfind(p, 0) == 0) return true;
  }
  return false;
}

// The receive stops at CR LF "OK" or "ERROR" before their line break has
// come; any other final result code ends a line.
bool Finished(const std::string& answer) {
  return AnswerHasFinalResult(answer) || EndsWithFinalResult(answer);
}

}  // namespace

// With sent "AT\r" and answer "RING\r\nAT\r\r\nOK\r\n", the echo is "AT" and the first text "RING"
// is not it. The match at 6 follows '\n', so stray gets "RING\r\n" and the answer starts at "AT".
// An answer that already starts with the echo comes back whole.
std::string SplitAtEcho(const std::string& answer, const std::string& sent, std::string* stray) {
  stray->clear();
  std::string echo = sent;
  while (!echo.empty() && (echo.back() == '\r' || echo.back() == '\n')) echo.pop_back();
  if (echo.empty()) return answer;
  const size_t first = answer.find_first_not_of("\r\n");
  if (first == std::string::npos || answer.compare(first, echo.size(), echo) == 0) return answer;
  // The echo stands at the start of a line, after what came before it.
  for (size_t at = answer.find(echo); at != std::string::npos; at = answer.find(echo, at + 1)) {
    // A match in the middle of a line is part of other text, so only one right after a line break
    // splits.
    if (at > 0 && (answer[at - 1] == '\r' || answer[at - 1] == '\n')) {
      *stray = answer.substr(0, at);
      return answer.substr(at);
    }
  }
  return answer;
}

std::string TakeOutUnsolicited(const std::string& answer, const std::string& sent,
                               std::string* stray) {
  stray->clear();
  // The command's name as an answer line would carry it: "+CREG" of
  // "AT+CREG?".
  std::string name = sent.size() > 2 ? sent.substr(2) : "";
  // The name ends at the first '=', '?', ';' or break. With "AT+CREG?" it is "+CREG", so a "+CREG:
  // 0,1" line stays in the answer although +CREG: is an unsolicited prefix.
  name = name.substr(0, name.find_first_of("=?;\r\n"));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string own;
  size_t pos = 0;
  while (pos < answer.size()) {
    const size_t text_start = answer.find_first_not_of("\r\n", pos);
    if (text_start == std::string::npos) {
      own += answer.substr(pos);
      break;
    }
    size_t text_end = answer.find_first_of("\r\n", text_start);
    if (text_end == std::string::npos) text_end = answer.size();
    // A line and the breaks that close it (at most one CR LF or LF).
    size_t end = text_end;
    if (end < answer.size() && answer[end] == '\r') ++end;
    if (end < answer.size() && answer[end] == '\n') ++end;
    const std::string line = answer.substr(text_start, text_end - text_start);
    std::string up = line;
    std::transform(up.begin(), up.end(), up.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool own_name = !name.empty() && up.rfind(name + ":", 0) == 0;
    // A line with no closing break may still be arriving, so it is kept even when it looks
    // unsolicited.
    const bool finished = text_end < answer.size();
    if (finished && up != "NO CARRIER" && !own_name && IsUnsolicited(line)) {
      // The breaks ahead of it (a line's own close the break that ends it)
      // are its opening frame.
      const size_t lead = text_start - pos;
      // lead equals text_start - pos, so nothing of this stretch stays in the answer: the line and
      // the breaks before it go to stray together.
      own += answer.substr(pos, text_start - pos - lead);
      *stray += answer.substr(text_start - lead, end - (text_start - lead));
    } else {
      own += answer.substr(pos, end - pos);
    }
    pos = end;
  }
  return own;
}

std::vector<std::string> DescribeStray(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    // Lines of only spaces are dropped, and control bytes become '?' so each log entry stays one
    // readable line.
    if (line.find_first_not_of(' ') != std::string::npos) {
      lines.push_back(
          (IsUnsolicited(line) ? "unsolicited: " : "late answer, given to no command: ") + line);
    }
    line.clear();
  };
  for (const char c : bytes) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      const unsigned char u = static_cast<unsigned char>(c);
      line += (u < 0x20 || u == 0x7F) ? '?' : c;
    }
  }
  flush();
  return lines;
}

void StrayInput::KeepApart(const std::string& bytes) {
  if (bytes.empty()) return;
  if (log_) {
    for (const std::string& line : DescribeStray(bytes)) log_(line);
  }
  if (!unsolicited_) return;
  size_t start = 0;
  // i runs up to bytes.size() so the last piece, which has no break after it, is still checked;
  // empty pieces between CR and LF are skipped.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') continue;
    const std::string line = bytes.substr(start, i - start);
    if (!line.empty() && IsUnsolicited(line)) unsolicited_(line);
    start = i + 1;
  }
}

void StrayInput::ReadIdle(SerialLink& link, int port) {
  // Idle reads stop while a command is pending or a late answer is owed, so neither loses its
  // bytes.
  if (!sent_.empty() || owed_until_ != 0) return;
  std::string waiting = std::move(partial_);
  partial_.clear();
  // The size check comes before each read, so the total can pass kStrayMaxChars by up to one read.
  for (std::string got; waiting.size() < kStrayMaxChars && link.Read(port, &got) > 0;) {
    waiting += got;
    got.clear();
  }
  const size_t end = waiting.find_last_of("\r\n");
  if (end == std::string::npos) {
    // With no break yet, the fragment waits for the next call, unless it has already reached the
    // cap; then it is dropped.
    partial_ = waiting.size() < kStrayMaxChars ? waiting : std::string();
    return;
  }
  // Only complete lines are reported; the text after the last break waits in partial_.
  partial_ = waiting.substr(end + 1);
  KeepApart(waiting.substr(0, end + 1));
}

void StrayInput::BeforeSend(SerialLink& link, int port, const std::string& command) {
  std::string waiting = std::move(partial_);
  partial_.clear();
  for (std::string got; waiting.size() < kStrayMaxChars && link.Read(port, &got) > 0;) {
    waiting += got;
  }
  // Everything waiting, an unfinished line included, goes aside before sending so it cannot become
  // the start of the answer.
  KeepApart(waiting);
  sent_ = command;
}

std::string StrayInput::Receive(SerialLink& link, int port, int timeout_ms) {
  const std::string sent = std::move(sent_);
  sent_.clear();
  received_for_command_ = !sent.empty();
  std::string answer = ReceiveAnswer(link, port, timeout_ms, sent);
  // Without a known command there is no echo or name to sort by, so the answer is returned as
  // received.
  if (sent.empty()) return answer;
  std::string stray;
  std::string own = SplitAtEcho(answer, sent, &stray);
  KeepApart(stray);
  own = TakeOutUnsolicited(own, sent, &stray);
  KeepApart(stray);
  return own;
}

void StrayInput::NoteClientAnswer(const std::string& answer) {
  // An answer to a command that lacks a final result may still be followed by its rest, so
  // owed_until_ gives the phone kLateAnswerMs.
  const bool owed = received_for_command_ && !Finished(answer);
  received_for_command_ = false;
  owed_until_ = owed ? platform::TickCount() + kLateAnswerMs : 0;
}

void StrayInput::AwaitOwedAnswer(SerialLink& link, int port) {
  if (owed_until_ == 0) return;
  const int64_t until = owed_until_;
  owed_until_ = 0;
  std::string late;
  int64_t quiet_deadline = 0;
  while (late.size() < kStrayMaxChars) {
    std::string got;
    const int n = link.Read(port, &got);
    const int64_t now = platform::TickCount();
    if (n < 0) break;
    if (n > 0 && !got.empty()) {
      late += got;
      quiet_deadline = now + kQuietMs;
      if (Finished(late)) break;
    } else {
      // Ends at the owed deadline, or one second after the last byte; while nothing has come, only
      // the deadline applies.
      if (now >= until || (!late.empty() && now > quiet_deadline)) break;
      link.WaitForData(port, kWaitSliceMs);
    }
    platform::Pump();
  }
  // Late bytes go aside here, never into the next command's answer.
  KeepApart(late);
}

}  // namespace commx
