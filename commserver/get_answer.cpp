/*
 * Cuts a phone's reply to an AT command down to its payload. GetAnswer first skips leading blanks,
 * then looks for where the answer starts: after the full command echoed at the front, at the
 * command without its leading "AT", or at that text with every character doubled. When one of
 * these is found, the rest is joined into single-CR lines and its first line is cleaned of echo,
 * "+CMD:" prefix and enclosing quotes. Otherwise a non-query reply keeps the text before its
 * result code, and a query reply keeps what follows the bare name. Every path then keeps only the
 * text before the first CR. HoldsOkLine separately tests for a result line of its own.
 */
#include "commserver/get_answer.h"

#include <algorithm>
#include <cctype>

namespace commx {
namespace {

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) < 33; }

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Moving past the inserted text stops a replacement from being scanned again. So one pass of
    // "\r\r" to "\r" turns "\r\r\r" into "\r\r" only, which is why callers repeat that pass.
    pos += to.size();
  }
}

std::string TrimBlanks(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(s[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

void CutBefore(std::string& s, char c) {
  const size_t pos = s.find(c);
  if (pos != std::string::npos) s.resize(pos);
}

// ":" at the front, with the blanks around it, is dropped.
void DropLeadingColon(std::string& s) {
  s = TrimBlanks(s);
  if (!s.empty() && s[0] == ':') s = TrimBlanks(s.substr(1));
}

// No echo and no "+CMD" in the answer: keep the text before the final result.
void TakeTextBeforeResult(std::string& s) {
  ReplaceAll(s, "\n", "");
  ReplaceAll(s, "\r\r", "\r");
  ReplaceAll(s, "\r\r", "\r");
  // The first "OK" anywhere is preferred to "ERROR". For example "abc\r\rOK\r" is first reduced to
  // "abc\rOK\r", cut to "abc\r", and then cut at the CR to "abc".
  size_t cut = s.find("OK");
  if (cut == std::string::npos) cut = s.find("ERROR");
  if (cut != std::string::npos) {
    s.resize(cut);
    CutBefore(s, '\r');
    return;
  }
  // With no result code, the first word and the blanks after it are dropped, and never fewer than
  // two characters remain. For example "xyz abc" loses "xyz " and becomes "abc".
  size_t drop = 0;
  while (s.size() - drop >= 3 && !IsBlankOrControl(s[drop])) ++drop;
  while (s.size() - drop > 2 && IsBlankOrControl(s[drop])) ++drop;
  s.erase(0, drop);
}

// Joins line breaks of any kind into single CRs.
void NormaliseLines(std::string& s) {
  size_t drop = 0;
  while (drop < s.size() && IsControl(s[drop])) ++drop;
  s.erase(0, drop);
  std::replace(s.begin(), s.end(), '\n', '\r');
  ReplaceAll(s, "\r\r\r\r", "\r");
  for (int i = 0; i < 4; ++i) ReplaceAll(s, "\r\r", "\r");
}

void CleanFirstLine(std::string& s, const std::string& command, const std::string& find) {
  const size_t cr = s.find('\r');
  if (cr != std::string::npos) {
    const std::string first = s.substr(0, cr);
    // A first line equal to the search text is the echo, so it is dropped and all later lines are
    // kept. Any other first line is kept on its own.
    s = (first != find) ? first : s.substr(cr + 1);
  }
  if (command.size() >= 3 && StartsWithNoCase(s, command.substr(2))) {
    s = s.substr(command.size() - 2);
    DropLeadingColon(s);
  }
  // Quotes go only when they enclose everything left. A payload still followed by "\rOK\r" keeps
  // its quotes, as in the unsolicited-line test case.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  std::string c = command;
  ReplaceAll(c, "?", "");
  if (StartsWith(command, "AT+")) c = c.substr(2);
  ReplaceAll(s, c + ":", "");
  ReplaceAll(s, c, "");
  s = TrimBlanks(s);
}

}  // namespace

std::string GetAnswer(const std::string& command, const std::string& answer) {
  if (answer.empty()) return "";
  std::string s = answer;
  size_t lead = 0;
  while (s.size() - lead > 2 && IsBlankOrControl(s[lead])) ++lead;
  s.erase(0, lead);

  std::string find = StartsWith(command, "AT") ? command.substr(2) : command;
  size_t p = std::string::npos;
  if (StartsWith(s, command)) {
    p = command.size();
  } else if (s.find(find) != std::string::npos) {
    p = s.find(find);
  } else {
    std::string doubled;
    for (char c : find) doubled += std::string(2, c);
    if (!doubled.empty() && s.find(doubled) != std::string::npos) {
      find = doubled;
      p = s.find(doubled);
    } else if (find.empty() || find.back() != '?') {
      TakeTextBeforeResult(s);
    } else {
      ReplaceAll(find, "?", "");
      const size_t at = s.find(find);
      if (at != std::string::npos) {
        s = s.substr(at + find.size());
        if (!s.empty() && s[0] == ':') DropLeadingColon(s);
      }
    }
  }
  if (p != std::string::npos) {
    s = s.substr(p);
    NormaliseLines(s);
    CleanFirstLine(s, command, find);
  }
  CutBefore(s, '\r');
  return TrimBlanks(s);
}

bool HoldsOkLine(const std::string& answer) {
  auto line_break = [](char c) { return c == '\r' || c == '\n'; };
  // Every occurrence is checked, so "BOOK\r\nOK" still succeeds on its second "OK".
  for (size_t at = answer.find("OK"); at != std::string::npos; at = answer.find("OK", at + 1)) {
    const bool starts = at == 0 || line_break(answer[at - 1]);
    const bool ends = at + 2 == answer.size() || line_break(answer[at + 2]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace commx
