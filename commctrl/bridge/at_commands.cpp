/*
 * Splits the text after a leading "AT" into single commands and marks each one as going to the
 * phone, answered locally, or refused. ParseAtLine picks each command's extent from its first
 * character: extended prefixes run to the next unquoted ';', D takes the rest of the line,
 * S-register, '&' and '\' forms and letters take trailing digits, and anything unknown takes the
 * rest. The command is then marked by ClassifyBasic or ClassifyExtended, with kPhone as the
 * default. ParsedLine::refused and PhoneLine read the finished list.
 */
#include "commctrl/bridge/at_commands.h"

#include <cctype>

namespace bridge {
namespace {

// The cast to unsigned char keeps std::toupper defined for negative chars.
char Up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool ExtendedPrefix(char c) {
  return c == '+' || c == '*' || c == '^' || c == '$' || c == '%' || c == '#';
}

// Only `text` is upper-cased, so `prefix` must be given in upper case.
bool StartsWithUpper(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Up(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Digits at `pos` (possibly none); moves pos past them.
std::string TakeDigits(std::string_view s, size_t* pos) {
  const size_t start = *pos;
  while (*pos < s.size() && Digit(s[*pos])) ++*pos;
  return std::string(s.substr(start, *pos - start));
}

// Expects a command of at least one character, which ParseAtLine always passes. `value` is
// everything after the first character, and `on` is true only for "1", so a bare "E" counts as 0.
void ClassifyBasic(AtCommand* c) {
  const std::string& t = c->text;
  const char name = Up(t[0]);
  const std::string value = t.substr(1);
  const auto set = [&](LocalEffect effect) {
    c->kind = CommandClass::kLocal;
    c->effect = effect;
    c->on = value == "1";
  };
  if (name == 'E' && (value.empty() || value == "0" || value == "1")) {
    set(LocalEffect::kEcho);
  } else if (name == 'V' && (value.empty() || value == "0" || value == "1")) {
    set(LocalEffect::kVerbose);
  } else if (name == 'Q' && (value.empty() || value == "0" || value == "1")) {
    set(LocalEffect::kQuiet);
  } else if (name == 'E' || name == 'V' || name == 'Q') {
    // Reached by other values such as "E2" or "E?".
    c->kind = CommandClass::kRefused;  // no such setting
  } else if ((name == 'Z' || StartsWithUpper(t, "&F")) && value.find('?') != std::string::npos) {
    c->kind = CommandClass::kRefused;  // no such read form
  } else if (name == 'Z' || StartsWithUpper(t, "&F")) {
    set(LocalEffect::kReset);
  } else if (name == 'O') {
    c->kind = CommandClass::kRefused;
  } else if (name == 'D') {
    // Only a voice call (dial string ending in ';') stays in command mode.
    c->kind = t.size() > 1 && t.back() == ';' ? CommandClass::kPhone : CommandClass::kRefused;
  } else if (StartsWithUpper(t, "S3=") || StartsWithUpper(t, "S4=") || StartsWithUpper(t, "S5=")) {
    // S3=, S4= and S5= are answered locally without a LocalEffect. Other registers ("S0=0") and
    // reads ("S3?") stay kPhone.
    c->kind = CommandClass::kLocal;
  }
}

void ClassifyExtended(AtCommand* c) {
  const std::string& t = c->text;
  // Only the set form is local; "+IPR?" goes to the phone.
  if (StartsWithUpper(t, "+IPR=")) {
    c->kind = CommandClass::kLocal;
  } else if (StartsWithUpper(t, "+CMUX=") && !StartsWithUpper(t, "+CMUX=?")) {
    c->kind = CommandClass::kRefused;
  } else if (StartsWithUpper(t, "+CPROT=") && !StartsWithUpper(t, "+CPROT=?")) {
    c->kind = CommandClass::kRefused;
  } else if (StartsWithUpper(t, "*EOBEX")) {
    c->kind = CommandClass::kRefused;
  }
}

}  // namespace

// One refused command refuses the whole line.
bool ParsedLine::refused() const {
  for (const AtCommand& c : commands) {
    if (c.kind == CommandClass::kRefused) return true;
  }
  return false;
}

std::string ParsedLine::PhoneLine() const {
  std::string body;
  bool last_extended = false;
  for (const AtCommand& c : commands) {
    if (c.kind != CommandClass::kPhone) continue;
    // A ';' is placed only between two extended commands that are both kept; skipped commands
    // don't update last_extended, so for "ATE0+A;V1;+B" the result is "AT+A;+B".
    if (c.extended && last_extended) body += ';';
    body += c.text;
    last_extended = c.extended;
  }
  return body.empty() ? std::string() : "AT" + body;
}

ParsedLine ParseAtLine(std::string_view line) {
  ParsedLine parsed;
  // Shorter than two characters or not starting with "AT" returns is_at false with no commands.
  if (line.size() < 2 || Up(line[0]) != 'A' || Up(line[1]) != 'T') return parsed;
  parsed.is_at = true;
  const std::string_view s = line.substr(2);
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // Spaces and separating ';' between commands are skipped, as in "ATZ;+CGMM".
    if (c == ' ' || c == ';') {
      ++i;
      continue;
    }
    AtCommand cmd;
    const size_t start = i;
    if (ExtendedPrefix(c)) {
      // To the next ';' outside quotes.
      bool quoted = false;
      while (i < s.size() && (quoted || s[i] != ';')) {
        // Quotes toggle, so the ';' in +CMGW="+46;70" stays part of the command.
        if (s[i] == '"') quoted = !quoted;
        ++i;
      }
      cmd.text = std::string(s.substr(start, i - start));
      cmd.extended = true;
      ClassifyExtended(&cmd);
    } else if (Up(c) == 'D') {
      // Whatever follows D becomes part of the dial string, so "ATE0D12345" ends with a refused
      // data call.
      cmd.text = std::string(s.substr(start));  // the dial string runs to the end
      i = s.size();
      ClassifyBasic(&cmd);
    } else if (Up(c) == 'S' && i + 1 < s.size() && Digit(s[i + 1])) {
      ++i;
      TakeDigits(s, &i);
      if (i < s.size() && s[i] == '?') {
        ++i;
      } else if (i < s.size() && s[i] == '=') {
        ++i;
        TakeDigits(s, &i);
      }
      cmd.text = std::string(s.substr(start, i - start));
      ClassifyBasic(&cmd);
    } else if ((c == '&' || c == '\\') && i + 1 < s.size() && Letter(s[i + 1])) {
      // Takes the marker and its letter, then any digits, as in "&F0".
      i += 2;
      TakeDigits(s, &i);
      cmd.text = std::string(s.substr(start, i - start));
      ClassifyBasic(&cmd);
    } else if (Letter(c)) {
      ++i;
      TakeDigits(s, &i);
      if (i < s.size() && s[i] == '?') ++i;  // a read form ("ATE?") is one command
      cmd.text = std::string(s.substr(start, i - start));
      ClassifyBasic(&cmd);
    } else {
      // Not a command syntax this side knows: the rest goes to the phone as
      // written, and the phone says what it makes of it.
      cmd.text = std::string(s.substr(start));
      // This command is left unclassified, so it stays kPhone.
      i = s.size();
    }
    parsed.commands.push_back(std::move(cmd));
  }
  return parsed;
}

}  // namespace bridge
