/*
 * Converts bytes between a terminal, the comm server and the phone, shapes a phone's answer for
 * reading, judges how that answer ended, parses port and time-out arguments, and gives the
 * protocol's result codes their words. Commands widen each byte to one UTF-16 character, and
 * answers narrow back to bytes. AnswerLines splits on any CR or LF, and VisibleAnswerLines then
 * runs VisibleText over each resulting line. ClassifyAnswer and StartsWithEcho both trim the outer
 * line breaks first, so a leading or trailing CR LF never decides their outcome.
 */
#include "commctrl/comm_text.h"

#include <cctype>
#include <cstdlib>

#include "commctrl/message_inbox.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "platform/unicode.h"

namespace commctrl {

std::u16string CommandFromBytes(std::string_view bytes) { return platform::BytesToUtf16(bytes); }

std::string BytesFromAnswer(std::u16string_view answer) {
  std::string out;
  // One byte per character is the usual size; only characters above 0xFF take more than one byte
  // each.
  out.reserve(answer.size());
  for (const char16_t c : answer) {
    if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else {
      platform::AppendUtf8(c, &out);
    }
  }
  return out;
}

// Any run of CR and LF ends the current line, and the empty lines between them are never emitted,
// so "AT\r\r\nX" gives "AT\nX\n".
std::string AnswerLines(std::string_view answer) {
  std::string out, line;
  for (const char c : answer) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) out += line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  // An answer that stops mid-line still gets its last line, ended with "\n".
  if (!line.empty()) out += line + "\n";
  return out;
}

namespace {

// Always writes four characters, with lowercase hex digits: byte 0x1B becomes "\x1b".
void AppendEscaped(unsigned char c, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  *out += "\\x";
  *out += kHex[c >> 4];
  *out += kHex[c & 0xF];
}

// Length of the well-formed UTF-8 sequence at the start of `s` whose code
// point is printable (not a C1 control); 0 when there is none.
size_t PrintableUtf8Length(std::string_view s) {
  if (s.empty()) return 0;
  size_t at = 0;
  bool valid = false;
  const char32_t cp = platform::DecodeUtf8(s, &at, &valid);
  // When the decoder reports the input as invalid, nothing is treated as a sequence, so a cut
  // sequence such as E2 82 is escaped byte by byte.
  if (!valid || cp <= 0x9F) return 0;  // ASCII is no sequence; C1 controls are not printable
  return at;
}

// Only CR and LF are stripped, and only at the two ends; spaces and the breaks inside the text
// stay.
std::string_view TrimLineBreaks(std::string_view s) {
  while (!s.empty() && (s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool IsFinalResultLine(std::string line) {
  // Upper-casing first lets a phone's "ok" count as "OK"; the comparison is of the whole line, so
  // "BOOK" or "OKAY" never match.
  for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* w : {"OK", "ERROR", "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE"}) {
    if (line == w) return true;
  }
  // A prefix test, so "+CME ERROR: operation not allowed" counts whatever text follows the code.
  return line.rfind("+CME ERROR", 0) == 0 || line.rfind("+CMS ERROR", 0) == 0;
}

}  // namespace

std::string VisibleText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash is doubled before anything else, so an escape written by the code and a
    // literal "\x41" in the text stay distinguishable.
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = c >= 0x80 ? PrintableUtf8Length(bytes.substr(i)) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      AppendEscaped(c, &out);
      ++i;
    }
  }
  return out;
}

std::string VisibleAnswerLines(std::string_view answer) {
  std::string out;
  const std::string lines = AnswerLines(answer);
  size_t start = 0;
  // AnswerLines ends every line with "\n", so this loop consumes the whole string and leaves
  // nothing after the last break.
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    out += VisibleText(std::string_view(lines).substr(start, end - start)) + "\n";
  }
  return out;
}

bool StartsWithEcho(std::string_view answer, std::string_view command) {
  const std::string_view echo = TrimLineBreaks(command);
  const std::string_view text = TrimLineBreaks(answer);
  // compare returns nonzero when the text is shorter than the echo, so a cut echo never matches.
  if (echo.empty() || text.compare(0, echo.size(), echo) != 0) return false;
  // The echo must fill the whole first line: "AT+CGMIX" starts with "AT+CGMI" but is refused
  // because 'X' follows it.
  return text.size() == echo.size() || text[echo.size()] == '\r' || text[echo.size()] == '\n';
}

AnswerKind ClassifyAnswer(std::string_view answer, std::string_view command) {
  const std::string_view text = TrimLineBreaks(answer);
  if (text.empty()) return AnswerKind::kNone;
  // The echo counts only when it is all there is; any further text makes the answer complete or
  // incomplete.
  if (text == TrimLineBreaks(command)) return AnswerKind::kEchoOnly;
  // The comm server stops reading at the final result, so its line break
  // may not be there.
  const size_t start = text.find_last_of("\r\n");
  // Only the last line decides, so in "OK\r\n\r\nRING" the last line is "RING" and the answer is
  // incomplete.
  const std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
  return IsFinalResultLine(std::string(last)) ? AnswerKind::kComplete : AnswerKind::kIncomplete;
}

std::string WithCarriageReturn(std::string_view command) {
  std::string out(command);
  if (out.empty() || out.back() != '\r') out += '\r';
  return out;
}

std::optional<int32_t> ParsePortName(std::string_view text) {
  // The name is tried as given, then with "COM" put in front, so "7" parses as "COM7".
  if (const auto n = ovcomm::ParseComName(text)) return n;
  return ovcomm::ParseComName("COM" + std::string(text));
}

std::optional<int64_t> ParseSeconds(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // strtod must consume every character, so "5s" fails; !(v > 0) also refuses NaN, and values
  // above 86400 are refused.
  if (s.empty() || end != s.c_str() + s.size() || !(v > 0) || v > 86400) return std::nullopt;
  // The fraction is cut off, not rounded: "2.5" gives 2500.
  return static_cast<int64_t>(v * 1000);
}

std::string OpenResultText(int32_t result, const std::string& port_name) {
  switch (result) {
    case ovcomm::kOk:
      return port_name + " is open";
    case ovcomm::kErrNothing:
      return "no device answered \"AT\" on " + port_name +
             " at any baud rate; check that the phone is switched on, connected and unlocked";
    case ovcomm::kErrOpenFailed:
      return port_name + " could not be opened: the device is missing or another program holds it";
    case ovcomm::kErrBusy:
      return port_name + " is busy (a check or another request is running)";
    case ovcomm::kErrNoPort:
      return port_name + " is not a usable port number";
    case ovcomm::kErrSettings:
      return port_name + " refused the serial settings";
    case ovcomm::kErrTimeout:
      return "the comm server did not answer the open request for " + port_name + " in time";
    case kErrServerEnded:
      return std::string(kServerEndedText) + " while opening " + port_name;
    case kErrPeerWindowClosed:
      return std::string(kPortWindowClosedText) + " while opening " + port_name;
    default:
      // Codes not handled above still show their number to the user.
      return port_name + " could not be opened (result " + std::to_string(result) + ")";
  }
}

std::string TransferResultText(int32_t result) {
  switch (result) {
    case ovcomm::kOk:
      // kOk also gets a message here: the text for an answer that stayed empty.
      return "no answer from the phone within the receive time-out";
    case ovcomm::kErrNothing:
      return "the command could not be written to the port";
    case ovcomm::kErrBusy:
      return "the port is busy";
    case ovcomm::kErrNotOpen:
      return "the port is not open";
    case ovcomm::kErrTimeout:
      return "no answer from the comm server in time";
    case kErrServerEnded:
      return kServerEndedText;
    case kErrPeerWindowClosed:
      return kPortWindowClosedText;
    default:
      return "failed with result " + std::to_string(result);
  }
}

}  // namespace commctrl
