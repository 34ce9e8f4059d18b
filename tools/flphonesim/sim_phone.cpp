/*
 * Turns bytes written to a simulated phone's port into the echo and answers it sends back. Receive
 * gathers characters into a line and, at each CR, decides whether the line is answered. Answer
 * splits the text after "AT" at unquoted semicolons and runs each part through RunBasic or
 * RunExtended until one fails. Extended parts reach built-in handlers for CMEE, CSCS, TAG and the
 * keypad set, and otherwise the profile's fixed replies. Took gathers delay and unsolicited line
 * from matched replies, and Frame renders the Result. Echo, CMEE mode, charset, keypad lock and
 * the answered count persist between lines.
 */
#include "tools/flphonesim/sim_phone.h"

#include <algorithm>
#include <cctype>

namespace phonesim {
namespace {

// +CME ERROR codes passed to Fail; CmeErrorText holds the verbose text for each of them.
constexpr int kCmeNotAllowed = 3;
constexpr int kCmeNotSupported = 4;
constexpr int kCmeInvalidChars = 25;
constexpr int kCmeIncorrectParameters = 50;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char keeps toupper defined for bytes above 0x7F.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits at ';' outside double quotes.
std::vector<std::string> SplitCommands(const std::string& body) {
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (char c : body) {
    // A quote flips the state, so `+CKPD="a;b";E0` splits into `+CKPD="a;b"` and `E0`; an unclosed
    // quote keeps every later semicolon inside the part.
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The last piece is always added, so a trailing ';' or an empty body yields an empty part, which
  // Answer skips.
  parts.push_back(cur);
  return parts;
}

bool IsExtendedPrefix(char c) { return c == '+' || c == '*' || c == '^' || c == '$' || c == '%'; }

// The text of a quoted parameter starting at `pos` (which holds the quote).
bool QuotedParam(const std::string& s, size_t pos, std::string* out, size_t* end) {
  // On success `out` gets the text between the quotes and `end` the index after the closing one:
  // for `+CKPD="12"` at pos 6, out is "12" and end is 10.
  if (pos >= s.size() || s[pos] != '"') return false;
  const size_t close = s.find('"', pos + 1);
  if (close == std::string::npos) return false;
  *out = s.substr(pos + 1, close - pos - 1);
  *end = close + 1;
  return true;
}

bool AllDigits(std::string_view s) {
  // At most six digits, so a value such as the one std::stol converts for *EKSE stays far within
  // range.
  return !s.empty() && s.size() < 7 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string CmeErrorText(int code) {
  switch (code) {
    case 3:
      return "operation not allowed";
    case 4:
      return "operation not supported";
    case 16:
      return "incorrect password";
    case 25:
      return "invalid characters in text string";
    case 50:
      return "incorrect parameters";
    default:
      return "unknown";
  }
}

// A negative answer_limit takes the profile's limit; 0, from either source, means the phone never
// stops answering.
SimPhone::SimPhone(const Profile& profile, int answer_limit)
    : profile_(profile), answer_limit_(answer_limit < 0 ? profile.answer_limit : answer_limit) {
  Reset();
}

// Only echo, CMEE mode and charset are reset; the keypad lock, the answered count and any partial
// line survive ATZ and AT&F. Without charsets the default is "GSM".
void SimPhone::Reset() {
  echo_ = true;
  cmee_ = 0;
  charset_ = profile_.charsets.empty() ? "GSM" : profile_.charsets.front();
}

bool SimPhone::AnswersAt(uint32_t baud) const {
  if (profile_.behaviour != Behaviour::kPhone) return false;
  // A program that never sets a rate leaves the pseudo-terminal at 0 (gammu
  // does): no rate to be out of tune with.
  if (baud == 0) return true;
  // The profile's rates are the only nonzero rates answered.
  return std::find(profile_.rates.begin(), profile_.rates.end(), baud) != profile_.rates.end();
}

void SimPhone::Receive(std::string_view bytes, uint32_t baud, std::string* echo,
                       std::vector<std::string>* replies, std::vector<int>* delays,
                       std::vector<bool>* on_its_own) {
  const bool in_tune = AnswersAt(baud);
  // Checked once per call: when the limit was already reached, echo stops for the whole chunk. The
  // per-line test below also stops answers part way through a chunk.
  const bool dead = answer_limit_ > 0 && answered_ >= answer_limit_;
  for (char c : bytes) {
    // The mark lasts until the next CR, even across calls, so a line partly received at a wrong
    // rate is never answered.
    if (!in_tune) line_garbled_ = true;
    // A phone echoes what it understood as it arrives.
    if (in_tune && !dead && echo_) echo->push_back(c);
    if (c == '\r') {
      std::string line = line_;
      const bool garbled = line_garbled_;
      line_.clear();
      line_garbled_ = false;
      const size_t start = line.find_first_not_of(" \n\t");
      // Leading LF and blanks are dropped, such as an LF that followed the previous CR: "\nAT"
      // becomes "AT".
      line = start == std::string::npos ? "" : line.substr(start);
      if (line.empty()) continue;
      // The AT prefix is matched in any case.
      const bool is_command = line.size() >= 2 && Upper(line.substr(0, 2)) == "AT";
      const bool answer =
          is_command && !garbled && !(answer_limit_ > 0 && answered_ >= answer_limit_);
      // The callback sees every non-empty line, answered or not, with the rate it came at.
      if (on_command) on_command(line, baud, answer);
      if (!answer) continue;
      ++answered_;
      answer_delay_ms_ = 0;
      // Cleared per line so that only replies matched by this line set its delay and unsolicited
      // line.
      unsolicited_.clear();
      replies->push_back(Answer(line));
      if (delays) delays->push_back(answer_delay_ms_);
      if (on_its_own) on_its_own->push_back(false);
      // The unsolicited line is framed as a bare final result and sent later than the answer. An
      // answer delay of 200 ms and an unsolicited_ms of 500 give 700.
      if (!unsolicited_.empty()) {
        Result ind;
        ind.final_code = unsolicited_;
        replies->push_back(Frame(ind));
        if (delays) delays->push_back(answer_delay_ms_ + unsolicited_ms_);
        if (on_its_own) on_its_own->push_back(true);
      }
    } else if (c == '\b' || c == 0x7F) {
      if (!line_.empty()) line_.pop_back();
    } else if (line_.size() < 4096) {
      line_.push_back(c);
    }
  }
}

// Clears lines gathered by earlier parts of the same line, so one failing part leaves only the
// error. CMEE 2 gives the text, CMEE 1 the number, and anything else, or a profile without
// extended errors, gives plain ERROR. Always returns false so callers can return it directly.
bool SimPhone::Fail(Result* r, int cme_code) {
  r->lines.clear();
  if (cmee_ == 2 && profile_.extended_errors) {
    r->final_code = "+CME ERROR: " + CmeErrorText(cme_code);
  } else if (cmee_ == 1 && profile_.extended_errors) {
    r->final_code = "+CME ERROR: " + std::to_string(cme_code);
  } else {
    r->final_code = "ERROR";
  }
  return false;
}

std::string SimPhone::Answer(const std::string& line) {
  Result r;
  const std::string body = line.substr(2);
  for (const std::string& part : SplitCommands(body)) {
    if (part.empty()) continue;
    const bool ok = IsExtendedPrefix(part[0]) ? RunExtended(part, &r) : RunBasic(part, &r);
    // Parts after a failing one are not run, but state changed by earlier parts, such as E0, stays
    // changed.
    if (!ok) break;
  }
  return Frame(r);
}

// Basic commands in sequence: E0, V1, Z, &F, I2, S0=0 ...
bool SimPhone::RunBasic(const std::string& body, Result* r) {
  size_t i = 0;
  const std::string up = Upper(body);
  // Each step reads a letter, or '&' plus a letter, and the digits after it: "E0V1" gives E with
  // "0", then V with "1".
  while (i < up.size()) {
    std::string name(1, up[i++]);
    if (name == "&" && i < up.size()) name += up[i++];
    size_t digits = i;
    while (digits < up.size() && std::isdigit(static_cast<unsigned char>(up[digits]))) ++digits;
    const std::string arg = up.substr(i, digits - i);
    i = digits;
    if (name == "S" && i < up.size() && (up[i] == '=' || up[i] == '?')) {
      // Everything after an S-register set or query is skipped, so "S0=0E0" leaves echo unchanged.
      i = up.size();  // S-register set or query: accepted
      continue;
    }
    if (name == "E") {
      // A bare "E" has an empty argument and therefore turns echo on.
      echo_ = arg != "0";
    } else if (name == "Z" || name == "&F") {
      Reset();
    } else if (name == "I") {
      if (!RunInfo(arg, r)) return false;
    } else if (name == "V" || name == "Q" || name == "H" || name == "&C" || name == "&D" ||
               name == "X" || name == "L" || name == "M") {
      // accepted, no effect on a simulated phone
    } else {
      return Fail(r, kCmeNotSupported);
    }
  }
  return true;
}

// ATI<n>: the profile's identification lines; unknown numbers are refused.
bool SimPhone::RunInfo(const std::string& arg, Result* r) {
  for (const Reply& reply : profile_.replies) {
    // ATI and ATI0 both match a reply stored as "ATI"; the first matching reply is the only one
    // used.
    if (reply.command == "ATI" + arg || (arg == "0" && reply.command == "ATI")) {
      // Took runs before the error check, so a reply marked as an error still imposes its delay.
      Took(reply);
      if (reply.error) return Fail(r, kCmeNotSupported);
      r->lines.insert(r->lines.end(), reply.lines.begin(), reply.lines.end());
      return true;
    }
  }
  return Fail(r, kCmeNotSupported);
}

bool SimPhone::RunExtended(const std::string& part, Result* r) {
  const std::string upper = Upper(part);
  // Without extended_errors, CMEE commands skip these handlers and can only match the profile's
  // replies.
  if (profile_.extended_errors && upper.rfind("+CMEE", 0) == 0) {
    if (upper == "+CMEE?") {
      r->lines.push_back("+CMEE: " + std::to_string(cmee_));
      return true;
    }
    if (upper == "+CMEE=?") {
      r->lines.push_back("+CMEE: (0-2)");
      return true;
    }
    // Only "+CMEE=0" to "+CMEE=2" set the mode; "+CMEE=3" or "+CMEE=" fail with code 50.
    if (upper.size() == 7 && upper[5] == '=' && upper[6] >= '0' && upper[6] <= '2') {
      cmee_ = upper[6] - '0';
      return true;
    }
    return Fail(r, kCmeIncorrectParameters);
  }
  if (!profile_.charsets.empty() && upper.rfind("+CSCS", 0) == 0) {
    if (upper == "+CSCS?") {
      r->lines.push_back("+CSCS: \"" + charset_ + "\"");
      return true;
    }
    if (upper == "+CSCS=?") {
      std::string list;
      for (const std::string& c : profile_.charsets)
        list += (list.empty() ? "\"" : ",\"") + c + "\"";
      r->lines.push_back("+CSCS: (" + list + ")");
      return true;
    }
    std::string wanted;
    size_t end = 0;
    // The quoted name is read from the original text at the same offsets and must end the part. It
    // is matched without regard to case and stored in the profile's spelling.
    if (upper.size() > 6 && upper[5] == '=' && QuotedParam(part, 6, &wanted, &end) &&
        end == part.size()) {
      for (const std::string& c : profile_.charsets) {
        if (Upper(c) == Upper(wanted)) {
          charset_ = c;
          return true;
        }
      }
    }
    return Fail(r, kCmeNotSupported);
  }
  if (profile_.tag_command && upper.rfind("+TAG=", 0) == 0) {
    // The text after "+TAG=" is returned exactly as sent, quotes and case included.
    r->lines.push_back("+TAG: " + part.substr(5));
    return true;
  }
  bool handled = false;
  if (profile_.se_keypad) {
    const bool ok = RunKeypad(upper, part, r, &handled);
    // RunKeypad sets `handled` false for commands outside its set, which then fall through to the
    // fixed replies.
    if (handled) return ok;
  }
  for (const Reply& reply : profile_.replies) {
    // Fixed replies are matched on the upper-cased part with "AT" in front, so their commands are
    // stored that way.
    if ("AT" + upper == reply.command) {
      Took(reply);
      if (reply.error) return Fail(r, kCmeNotSupported);
      r->lines.insert(r->lines.end(), reply.lines.begin(), reply.lines.end());
      return true;
    }
  }
  // Commands a phone does not know get a plain ERROR, whatever CMEE says.
  r->lines.clear();
  r->final_code = "ERROR";
  return false;
}

// Sony Ericsson keypad, key events, characters, keypad lock, applications.
bool SimPhone::RunKeypad(const std::string& upper, const std::string& part, Result* r,
                         bool* handled) {
  *handled = true;
  std::string text;
  size_t end = 0;
  if (upper == "*EKEY=?") {
    std::string list;
    for (const std::string& k : profile_.ekey_keys)
      list += (list.empty() ? "\"" : ",\"") + k + "\"";
    // Keys {"1","2"} give `*EKEY: (0-1),("1","2"),(0-2)`.
    r->lines.push_back("*EKEY: (0-1),(" + list + "),(0-2)");
    return true;
  }
  if (upper.rfind("+CKPD=", 0) == 0) {
    if (!QuotedParam(part, 6, &text, &end) || text.empty()) return Fail(r, kCmeIncorrectParameters);
    for (size_t i = 0; i < text.size(); ++i) {
      // ':' takes the next character as part of it, so a text ending in ':' fails with code 25.
      if (text[i] == ':') {
        if (++i >= text.size()) return Fail(r, kCmeInvalidChars);
      } else if (!std::isprint(static_cast<unsigned char>(text[i]))) {
        return Fail(r, kCmeInvalidChars);
      }
    }
    // After the quoted text only a comma and one to six digits may follow.
    if (end != part.size() && (part[end] != ',' || !AllDigits(part.substr(end + 1)))) {
      return Fail(r, kCmeIncorrectParameters);
    }
    return true;
  }
  if (upper.rfind("*EKEY=", 0) == 0) {
    // *EKEY=<n>,"<key>",<keyfunc>
    const size_t comma = part.find(',');
    // Expected form: digits up to the first comma, a quoted key, a comma, then digits.
    if (comma == std::string::npos || !AllDigits(part.substr(6, comma - 6)) ||
        !QuotedParam(part, comma + 1, &text, &end) || end >= part.size() || part[end] != ',' ||
        !AllDigits(part.substr(end + 1))) {
      return Fail(r, kCmeIncorrectParameters);
    }
    // The key is compared case-sensitively, as taken from the original text.
    if (std::find(profile_.ekey_keys.begin(), profile_.ekey_keys.end(), text) ==
        profile_.ekey_keys.end()) {
      return Fail(r, kCmeNotSupported);
    }
    return true;
  }
  if (upper == "*EKSE=?") {
    r->lines.push_back("*EKSE: (0-65535)");
    return true;
  }
  if (upper.rfind("*EKSE=", 0) == 0) {
    const std::string code = part.substr(6);
    // Codes above 65535 are refused.
    if (!AllDigits(code) || std::stol(code) > 65535) return Fail(r, kCmeIncorrectParameters);
    return true;
  }
  if (upper.rfind("+CLCK=\"CS\",", 0) == 0) {
    const std::string rest = upper.substr(11);
    // The mode runs from after `"CS",` to the next comma: `+CLCK="CS",2` gives "2", a query of the
    // lock.
    const std::string mode = rest.substr(0, rest.find(','));
    if (mode == "2") {
      r->lines.push_back("+CLCK: " + std::string(keypad_locked_ ? "1" : "0"));
      return true;
    }
    if (mode == "0" || mode == "1") {
      keypad_locked_ = mode == "1";
      return true;
    }
    return Fail(r, kCmeIncorrectParameters);
  }
  if (upper == "*SEAPP=?") {
    r->lines.push_back("*SEAPP: (0-2)");
    return true;
  }
  if (upper.rfind("*SEAPP=", 0) == 0) {
    // The MIME type must be quoted and followed by a comma and exactly one digit 0 to 2. A type
    // missing from seapp_mimes is refused with code 3 rather than 50.
    if (!QuotedParam(part, 7, &text, &end) || end >= part.size() || part[end] != ',' ||
        part.substr(end + 1).size() != 1 || part[end + 1] < '0' || part[end + 1] > '2') {
      return Fail(r, kCmeIncorrectParameters);
    }
    if (std::find(profile_.seapp_mimes.begin(), profile_.seapp_mimes.end(), text) ==
        profile_.seapp_mimes.end()) {
      return Fail(r, kCmeNotAllowed);
    }
    return true;
  }
  *handled = false;
  return true;
}

void SimPhone::Took(const Reply& reply) {
  // Over a line with several parts the longest delay wins, while a later part's unsolicited line
  // replaces an earlier one.
  answer_delay_ms_ = std::max(answer_delay_ms_, reply.delay_ms);
  if (!reply.unsolicited.empty()) {
    unsolicited_ = reply.unsolicited;
    unsolicited_ms_ = reply.unsolicited_ms;
  }
}

// Verbose results: each information line and the final result framed by the
// profile's line opener and CR LF.
std::string SimPhone::Frame(const Result& r) const {
  // Only the opener differs by framing; every line still ends with CR LF. A line "X" with final
  // "OK" in kCrLf gives "\r\nX\r\n\r\nOK\r\n".
  const std::string open = profile_.framing == Framing::kBareLf ? "\n" : "\r\n";
  std::string out;
  for (const std::string& l : r.lines) out += open + l + "\r\n";
  out += open + r.final_code + "\r\n";
  return out;
}

}  // namespace phonesim
