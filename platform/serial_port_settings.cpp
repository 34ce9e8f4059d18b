// BuildCommDCB: device-control texts applied over a DCB. Pure text work.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/serial_port.h"

namespace platform::serial {
namespace {

// Lower-cases through unsigned char because tolower needs a non-negative argument for bytes above
// 127.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool AllDigits(std::string_view s) {
  // Up to 9 digits always fits in 32 bits, since 999999999 is below 2^32; a longer run such as
  // 99999999999 is refused before strtoul could wrap it.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The mode command's two-digit abbreviations, then any other decimal rate.
bool ParseBaud(std::string_view s, uint32_t* baud) {
  if (!AllDigits(s)) return false;
  static constexpr struct {
    const char* abbrev;
    uint32_t rate;
  } kAbbrev[] = {{"11", 110},  {"15", 150},  {"30", 300},  {"60", 600},  {"12", 1200},
                 {"24", 2400}, {"48", 4800}, {"96", 9600}, {"19", 19200}};
  // The abbreviations are matched as exact strings before any numeric reading, so "96" always
  // means 9600 and never the rate 96.
  for (const auto& a : kAbbrev) {
    if (s == a.abbrev) {
      *baud = a.rate;
      return true;
    }
  }
  // Any rate from 1 to 999999999 passes here; whether the device can run it is checked only when
  // SerialPort::SetState applies it.
  const uint32_t v = static_cast<uint32_t>(std::strtoul(std::string(s).c_str(), nullptr, 10));
  // All zeros, e.g. "0" or "000", is refused.
  if (v == 0) return false;
  *baud = v;
  return true;
}

bool ParseParity(std::string_view s, uint8_t* parity) {
  if (s.size() != 1) return false;
  switch (std::tolower(static_cast<unsigned char>(s[0]))) {
    case 'n':
      *parity = kNoParity;
      return true;
    case 'o':
      *parity = kOddParity;
      return true;
    case 'e':
      *parity = kEvenParity;
      return true;
    case 'm':
      *parity = kMarkParity;
      return true;
    case 's':
      *parity = kSpaceParity;
      return true;
    default:
      return false;
  }
}

bool ParseData(std::string_view s, uint8_t* size) {
  // Only a single digit from 5 to 8 is accepted, and it is stored as its value.
  if (s.size() != 1 || s[0] < '5' || s[0] > '8') return false;
  *size = static_cast<uint8_t>(s[0] - '0');
  return true;
}

bool ParseStop(std::string_view s, uint8_t* stop) {
  // "1.5" is stored whatever the data size; SetState refuses it later unless there are five data
  // bits.
  if (s == "1")
    *stop = kOneStopBit;
  else if (s == "1.5")
    *stop = kOne5StopBits;
  else if (s == "2")
    *stop = kTwoStopBits;
  else
    return false;
  return true;
}

bool ParseOnOff(std::string_view s, bool* on) {
  if (s == "on")
    *on = true;
  else if (s == "off")
    *on = false;
  else
    return false;
  return true;
}

// Flow control is off unless the text switches it on.
void FlowControlOff(Dcb* d) {
  d->out_x = d->in_x = false;
  d->outx_cts_flow = d->outx_dsr_flow = false;
  // Only handshaking is undone; a line the caller's Dcb set on or off keeps that state.
  if (d->dtr_control == kLineHandshake) d->dtr_control = kLineEnable;
  if (d->rts_control == kLineHandshake || d->rts_control == kRtsToggle)
    d->rts_control = kLineEnable;
}

// Applies one key=value pair to d. An unknown key, or a value the key does not take, fails the
// whole text. Keys arrive already lower-cased from BuildCommDcb.
bool ApplyKeyword(const std::string& key, const std::string& value, Dcb* d, bool* stop_given) {
  bool on = false;
  if (key == "baud") return ParseBaud(value, &d->baud_rate);
  if (key == "parity") return ParseParity(value, &d->parity);
  if (key == "data") return ParseData(value, &d->byte_size);
  if (key == "stop") {
    *stop_given = true;
    return ParseStop(value, &d->stop_bits);
  }
  if (key == "to") return ParseOnOff(value, &on);  // infinite time-out: nothing in the DCB
  if (key == "xon") {
    if (!ParseOnOff(value, &on)) return false;
    // xon switches software flow control in both directions at once.
    d->out_x = d->in_x = on;
    return true;
  }
  if (key == "odsr") return ParseOnOff(value, &d->outx_dsr_flow);
  if (key == "octs") return ParseOnOff(value, &d->outx_cts_flow);
  if (key == "idsr") return ParseOnOff(value, &d->dsr_sensitivity);
  if (key == "dtr") {
    if (value == "hs")
      d->dtr_control = kLineHandshake;
    else if (ParseOnOff(value, &on))
      d->dtr_control = on ? kLineEnable : kLineDisable;
    else
      return false;
    return true;
  }
  if (key == "rts") {
    if (value == "hs")
      d->rts_control = kLineHandshake;
    else if (value == "tg")
      d->rts_control = kRtsToggle;
    else if (ParseOnOff(value, &on))
      d->rts_control = on ? kLineEnable : kLineDisable;
    else
      return false;
    return true;
  }
  return false;
}

// Splits the text on spaces and tabs into tokens that must each be key=value with a non-empty key;
// an empty value is passed on, so "baud=" fails in ParseBaud. Fields are written into d as each
// token parses, so d can only be a scratch copy, and text with no tokens fails.
bool ParseKeywordForm(const std::string& text, Dcb* d, bool* stop_given) {
  size_t i = 0;
  bool any = false;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    const std::string token = text.substr(i, end - i);
    i = end;
    const size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    if (!ApplyKeyword(token.substr(0, eq), token.substr(eq + 1), d, stop_given)) return false;
    any = true;
  }
  return any;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// "baud,parity,data,stop[,x|p]"; empty fields keep their value.
bool ParseModeForm(const std::string& text, Dcb* d, bool* stop_given) {
  // Text with no comma becomes a single field: the rate alone.
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(
        Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // At most five fields are allowed, and the rate must be present, so ",n,8,1" fails.
  if (fields.size() > 5 || fields[0].empty()) return false;
  if (!ParseBaud(fields[0], &d->baud_rate)) return false;
  if (fields.size() > 1 && !fields[1].empty() && !ParseParity(fields[1], &d->parity)) return false;
  if (fields.size() > 2 && !fields[2].empty() && !ParseData(fields[2], &d->byte_size)) return false;
  if (fields.size() > 3 && !fields[3].empty()) {
    *stop_given = true;
    if (!ParseStop(fields[3], &d->stop_bits)) return false;
  }
  if (fields.size() > 4 && !fields[4].empty()) {
    // "x" turns on XON/XOFF in both directions; "p" turns on hardware handshaking on CTS, DSR, DTR
    // and RTS.
    if (fields[4] == "x") {
      d->out_x = d->in_x = true;
    } else if (fields[4] == "p") {
      d->outx_cts_flow = d->outx_dsr_flow = true;
      d->dtr_control = kLineHandshake;
      d->rts_control = kLineHandshake;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// Lower-cases and trims the text and strips an optional comN device prefix. It then parses the
// keyword form when any '=' is present, and the comma form otherwise. Parsing works on a copy of
// *dcb with flow control switched off, and *dcb is overwritten only on success, so a refused text
// leaves it unchanged.
int32_t BuildCommDcb(std::string_view text, Dcb* dcb) {
  if (dcb == nullptr) return kErrorInvalidParameter;
  std::string s = Trim(Lower(text));
  // An optional device name in front: "com1: 9600,n,8,1" or "com1 baud=...".
  if (s.size() > 3 && s.compare(0, 3, "com") == 0) {
    size_t i = 3;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // The prefix is taken only when digits follow "com" and a colon or space ends them:
    // "com1:9600" leaves "9600", while "comx" stays in the text and fails as a rate.
    if (i > 3 && i < s.size() && (s[i] == ':' || s[i] == ' ')) {
      if (s[i] == ':') ++i;
      s = Trim(s.substr(i));
    }
  }
  // This catches, for example, "com1:" with nothing after it.
  if (s.empty()) return kErrorInvalidParameter;
  Dcb d = *dcb;
  FlowControlOff(&d);
  bool stop_given = false;
  const bool ok = s.find('=') != std::string::npos ? ParseKeywordForm(s, &d, &stop_given)
                                                   : ParseModeForm(s, &d, &stop_given);
  if (!ok) return kErrorInvalidParameter;
  // The mode command keeps 110 baud compatible with two stop bits.
  if (d.baud_rate == 110 && !stop_given) d.stop_bits = kTwoStopBits;
  // Every successful result has binary set.
  d.binary = true;
  *dcb = d;
  return kErrorSuccess;
}

}  // namespace platform::serial
