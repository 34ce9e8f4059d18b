/*
 * Turns a program's writes into command lines, answers here the ones that need no phone, and sends
 * the rest to the phone one at a time. It frames every answer with the program's echo, verbose,
 * numeric and quiet settings. Feed builds a line and EndLine queues it in waiting_. RunLocal
 * answers entries at the head until it reaches a phone line, and TakeCommand moves that line to
 * out_. CommandAnswered frames its answer, releases held unsolicited lines and runs what waited
 * behind it, all through Emit into output_ in line order.
 */
#include "commctrl/bridge/line_discipline.h"

#include <cctype>
#include <utility>
#include <vector>

namespace bridge {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kBs = 0x08;
constexpr char kDel = 0x7F;
constexpr char kEsc = 0x1B;
constexpr char kTab = '\t';

bool Printable(char c) { return (c >= 0x20 && c < 0x7F) || c == kTab; }

bool EqualsUpper(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) != upper[i]) return false;
  }
  return true;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Final result codes and their numeric forms (-1: none, sent as text).
struct FinalCode {
  std::string_view text;
  int number;
  bool prefix;  // followed by more text ("+CME ERROR: 10", "CONNECT 9600")
};
constexpr FinalCode kFinalCodes[] = {
    {"OK", 0, false},          {"CONNECT", 1, true},    {"RING", 2, false},
    {"NO CARRIER", 3, false},  {"ERROR", 4, false},     {"NO DIALTONE", 6, false},
    {"BUSY", 7, false},        {"NO ANSWER", 8, false}, {"+CME ERROR:", -1, true},
    {"+CMS ERROR:", -1, true},
};

const FinalCode* FindFinal(std::string_view line) {
  for (const FinalCode& f : kFinalCodes) {
    if (line == f.text || (f.prefix && StartsWith(line, f.text))) return &f;
  }
  return nullptr;
}

// Splits at every CR or LF and drops the empty pieces; running to i == size keeps an unterminated
// last line, so "\r\n+CSQ: 19,99\r\n\r\nOK" gives "+CSQ: 19,99" and "OK".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == kCr || text[i] == kLf) {
      if (i > start) lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

// A digit is sent only for an exact match that has a number: "NO CARRIER" gives "3\r", while
// "CONNECT 9600" and "+CME ERROR: 10" go as their text plus CR.
std::string NumericResult(std::string_view line) {
  const FinalCode* f = FindFinal(line);
  if (f != nullptr && f->number >= 0 && line == f->text) return std::to_string(f->number) + kCr;
  return std::string(line) + kCr;
}

}  // namespace

std::string FrameAnswer(std::string_view answer, const ProgramSettings& settings) {
  const std::vector<std::string_view> lines = Lines(answer);
  const bool final = !lines.empty() && FindFinal(lines.back()) != nullptr;
  // Verbose and not quiet: the answer passes unchanged except for its final line end, so "...OK"
  // gets "\r\n" and "...OK\r" gets "\n".
  if (settings.verbose && !settings.quiet) {
    std::string out(answer);
    // The comm server stops reading at the final result, so its line end
    // may still be on the way: the program waits for it.
    if (final && !out.empty() && out.back() != kLf) out += out.back() == kCr ? "\n" : "\r\n";
    return out;
  }
  std::string out;
  // Otherwise lines are rebuilt, blank ones lost and the final result left out of them: in numeric
  // mode "\r\nSony Ericsson\r\n\r\nOK\r\n" becomes "Sony Ericsson\r\n0\r".
  const size_t info = final ? lines.size() - 1 : lines.size();
  for (size_t i = 0; i < info; ++i) {
    out +=
        settings.verbose ? "\r\n" + std::string(lines[i]) + "\r\n" : std::string(lines[i]) + "\r\n";
  }
  if (final && !settings.quiet) out += NumericResult(lines.back());
  return out;
}

std::string FrameResult(std::string_view result, const ProgramSettings& settings) {
  if (settings.quiet) return {};
  if (!settings.verbose) return NumericResult(result);
  return "\r\n" + std::string(result) + "\r\n";
}

std::string WithoutEcho(std::string_view answer, std::string_view sent) {
  if (!sent.empty() && StartsWith(answer, sent)) return std::string(answer.substr(sent.size()));
  // Else the command without its line end, followed by one CR or LF, is taken off together with
  // that one byte; with no echo found the answer stays whole.
  std::string_view line = sent;
  while (!line.empty() && (line.back() == kCr || line.back() == kLf)) line.remove_suffix(1);
  if (!line.empty() && StartsWith(answer, line) && answer.size() > line.size() &&
      (answer[line.size()] == kCr || answer[line.size()] == kLf)) {
    return std::string(answer.substr(line.size() + 1));
  }
  return std::string(answer);
}

LineDiscipline::LineDiscipline() = default;

// out_ stays, so TakeCommand gives nothing until CommandAnswered clears it; dropped_lines_ and the
// queue's dropped count keep counting.
void LineDiscipline::Reset() {
  settings_ = ProgramSettings{};
  line_.clear();
  garbled_ = too_long_ = echo_live_ = false;
  last_line_.clear();
  waiting_.clear();
  held_.clear();
  // A line that is out is still answered by the phone; its answer is for
  // nobody now.
  if (out_) out_->kind = Waiting::Kind::kLocal;
  output_.Clear();
}

void LineDiscipline::Emit(std::string bytes) { output_.Push(std::move(bytes)); }

// Framed with the settings at arrival, as text even in numeric mode ("RING\r\n"); while a line is
// out it waits in held_, and beyond kMaxWaitingLines held lines it is lost.
void LineDiscipline::Unsolicited(const std::string& line) {
  if (settings_.quiet || line.empty()) return;
  std::string framed = settings_.verbose ? "\r\n" + line + "\r\n" : line + "\r\n";
  if (out_) {
    if (held_.size() < kMaxWaitingLines) held_.push_back(std::move(framed));
  } else {
    Emit(std::move(framed));
  }
}

void LineDiscipline::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    // At each line's start: echo as typed only when echo is on and nothing waits or is out;
    // otherwise the echo is stored and shown when the line runs, after the answers before it.
    if (line_.empty() && !garbled_ && !too_long_) echo_live_ = settings_.echo && !busy();
    if (c == kLf) continue;
    // ESC is not echoed and queues nothing, so the discarded line gets no answer.
    if (c == kEsc) {
      line_.clear();
      garbled_ = too_long_ = false;
      continue;
    }
    if (echo_live_) Emit(std::string(1, c));
    if (c == kCr) {
      EndLine();
      continue;
    }
    if (c == kBs || c == kDel) {
      if (!line_.empty()) line_.pop_back();
      continue;
    }
    if (!Printable(c)) garbled_ = true;
    // Past the limit bytes are dropped, yet the line still ends at its CR and gets ERROR.
    if (line_.size() >= kMaxLineChars) {
      too_long_ = true;
      continue;
    }
    line_.push_back(c);
    // "+++" matches only while it is the whole line so far, and is answered without waiting for a
    // CR.
    if (!garbled_ && !too_long_ && line_ == "+++") {
      Waiting w;
      w.kind = Waiting::Kind::kError;
      line_.clear();
      Queue(std::move(w));
    } else if (!garbled_ && !too_long_ && EqualsUpper(line_, "A/")) {
      line_ = last_line_;
      if (echo_live_) Emit(std::string(1, kCr));  // the repeated line is answered at once
      echo_live_ = false;
      EndLine();
    }
  }
}

void LineDiscipline::EndLine() {
  Waiting w;
  if (!echo_live_) w.echo = line_ + kCr;
  const std::string line = std::move(line_);
  const bool garbled = garbled_, too_long = too_long_;
  line_.clear();
  garbled_ = too_long_ = echo_live_ = false;
  // A clean empty line is ignored, but one emptied by backspace after a bad byte ("\x01\b\r")
  // still gets ERROR.
  if (line.empty() && !garbled && !too_long) return;
  if (!garbled && !too_long) {
    w.parsed = ParseAtLine(line);
    if (w.parsed.is_at && !w.parsed.refused()) {
      last_line_ = line;
      w.phone_line = w.parsed.commands.empty() ? line : w.parsed.PhoneLine();
      w.kind = w.phone_line.empty() ? Waiting::Kind::kLocalOk : Waiting::Kind::kPhone;
    }
  }
  Queue(std::move(w));
}

void LineDiscipline::Queue(Waiting w) {
  // Only waiting lines count, not the one out, local and error lines included: 48 lines fed with
  // none taken leave 16 waiting and 32 dropped.
  if (waiting_.size() >= kMaxWaitingLines) {
    ++dropped_lines_;
    return;
  }
  waiting_.push_back(std::move(w));
  RunLocal();
}

void LineDiscipline::RunLocal() {
  // Stops at a phone line or while one is out, so no local answer overtakes an earlier phone
  // answer.
  while (!out_ && !waiting_.empty() && waiting_.front().kind != Waiting::Kind::kPhone) {
    Waiting w = std::move(waiting_.front());
    waiting_.pop_front();
    // The echo shows with the settings in force when the line is run.
    if (settings_.echo) Emit(w.echo);
    if (w.kind == Waiting::Kind::kLocalOk) {
      // Settings change before the OK is framed: "ATV0" is answered "0\r", and "ATQ1" gets
      // nothing.
      ApplyLocal(w.parsed);
      Emit(FrameResult("OK", settings_));
    } else {
      Emit(FrameResult("ERROR", settings_));
    }
  }
}

// Applied in line order; kReset restores defaults and later commands on the same line apply on
// top.
void LineDiscipline::ApplyLocal(const ParsedLine& parsed) {
  for (const AtCommand& c : parsed.commands) {
    if (c.kind != CommandClass::kLocal) continue;
    switch (c.effect) {
      case LocalEffect::kEcho:
        settings_.echo = c.on;
        break;
      case LocalEffect::kVerbose:
        settings_.verbose = c.on;
        break;
      case LocalEffect::kQuiet:
        settings_.quiet = c.on;
        break;
      case LocalEffect::kReset:
        settings_ = ProgramSettings{};
        break;
      case LocalEffect::kNone:
        break;
    }
  }
}

std::optional<std::string> LineDiscipline::TakeCommand() {
  RunLocal();
  if (out_ || waiting_.empty()) return std::nullopt;
  out_ = std::move(waiting_.front());
  waiting_.pop_front();
  if (settings_.echo) Emit(out_->echo);
  return out_->phone_line;
}

void LineDiscipline::CommandAnswered(const std::optional<std::string>& answer) {
  if (!out_) return;
  Waiting w = std::move(*out_);
  out_.reset();
  std::vector<std::string> held;
  held.swap(held_);
  // A line marked kLocal by Reset gets no answer; held lines still go out.
  if (w.kind == Waiting::Kind::kPhone) {
    if (!answer) {
      Emit(FrameResult("ERROR", settings_));
    } else {
      const std::string body = WithoutEcho(*answer, w.phone_line + kCr);
      // Local settings of a mixed line ("ATE0+CMEE=1") hold once the phone
      // has taken the rest.
      ApplyLocal(w.parsed);
      Emit(FrameAnswer(body, settings_));
    }
  }
  for (std::string& line : held) Emit(std::move(line));
  // Lines queued behind the answered one run now, up to the next phone line.
  RunLocal();
}

}  // namespace bridge
