/*
 * Gives the port discovery code two kinds of help: reads and enumerations of the local-machine
 * registry hive, and small text helpers that parse and format what it finds. The registry
 * functions pass their arguments to the common registry layer with the hive fixed to
 * HKEY_LOCAL_MACHINE. Val builds on LeadingInt, and NumberAfterCom builds on Val. No function
 * keeps any state between calls.
 */
#include "portdiscovery/ports_text.h"

#include <cctype>
#include <cstdio>

#include "common/debug.h"
#include "common/regedit.h"

namespace portdiscovery::detail {

std::string ReadHklm(const std::string& key, const std::string& name) {
  return common::ReadRegValue(common::kHkeyLocalMachine, key, name);
}

std::string EnumHklmValue(const std::string& key, int32_t index) {
  return common::EnumRegValue(common::kHkeyLocalMachine, key, index);
}

std::string EnumHklmKey(const std::string& key, int32_t index) {
  return common::EnumRegKey(common::kHkeyLocalMachine, key, index);
}

// A walk over an enumeration ends on either form of end, an empty name or the registry layer's end
// marker, so it cannot loop past the last entry.
bool EnumEnded(const std::string& name) { return name.empty() || name == common::kRegEnumEnd; }

std::string Upper(std::string s) {
  // The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values,
  // which <cctype> does not allow.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return Contains(Lower(text), Lower(part));
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // If text is shorter than prefix, compare uses only the characters text has and returns
  // non-zero, so StartsWith("CO", "COM") is false.
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size check comes first because text.size() - suffix.size() would wrap around for a short
  // text.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // Without this return an empty `from` would match at every position, and the loop would never
  // end.
  if (from.empty()) return text;
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string Mid(const std::string& text, size_t start) {
  // Mid("COM5", 4) gives "5", while Mid("COM5", 5) and Mid("COM5", 0) both give "".
  return start >= 1 && start <= text.size() ? text.substr(start - 1) : "";
}

bool LeadingInt(const std::string& text, int32_t* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  int64_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // The loop stops once the magnitude passes 2147483648, the size of INT32_MIN, so a long run of
    // digits cannot overflow int64. For "2147483648" the check below then fails, while
    // "-2147483648" is accepted.
    if (value > 2147483648LL) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  return true;
}

int32_t Val(const std::string& text) {
  int32_t n = 0;
  // A failed parse leaves n unchanged, so n stays 0.
  LeadingInt(text, &n);
  return n;
}

std::string HexDeviceName(int32_t i) {
  char buf[32];
  // Through the unsigned cast, -1 prints as \Device\FFFFFFFF. The longest result has 17 characters
  // with the NUL, which fits in buf.
  snprintf(buf, sizeof buf, "\\Device\\%08X", static_cast<unsigned>(i));
  return buf;
}

std::string FourDigits(int32_t i) {
  char buf[16];
  // 12345 prints in full as "12345", and -5 prints as "-005". Any int32 fits in 16 bytes.
  snprintf(buf, sizeof buf, "%04d", i);
  return buf;
}

std::string PortInFriendlyName(const std::string& friendly_name) {
  const size_t open = friendly_name.find("(COM");
  if (open == std::string::npos) return "";
  const size_t close = friendly_name.find(')', open);
  // "USB Serial Port (COM5)" gives "COM5". With no ")" the rest is kept, so "x (COM12" gives
  // "COM12".
  return friendly_name.substr(open + 1,
                              close == std::string::npos ? std::string::npos : close - open - 1);
}

int32_t NumberAfterCom(const std::string& friendly_name) {
  const size_t at = friendly_name.rfind("COM");
  // The search uses the last "COM", and Val skips blanks and stops at the first non-digit:
  // "(COM8)" gives 8, and "COMx" gives 0.
  return at == std::string::npos ? 0 : Val(friendly_name.substr(at + 3));
}

void TraceEntry(const char* routine) { common::DebugOut(routine, common::kDebugEntry); }
void TraceExit(const char* routine) { common::DebugOut(routine, common::kDebugExit); }
void TraceLine(const std::string& text) { common::DebugOut(text, common::kDebugLine); }

}  // namespace portdiscovery::detail
