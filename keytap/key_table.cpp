/*
 * Maps a signed key number to what the keypad echoes and the AT command it sends, with no state of
 * its own. LookUpKey checks the special keys first, then the kRows table, and otherwise treats the
 * number as a typed character. FillTemplate puts each row's code into its command template.
 */
#include "keytap/key_table.h"

#include "platform/unicode.h"

namespace keytap {

namespace {

// One table entry: its echo, and the code that fills the template.
struct Row {
  int32_t key;
  bool pad_only;  // only with iskeyup; otherwise the number is a typed character
  const char* echo;
  const char* code;
  const char* templ;
};

// Searched in order, first match wins. The pad_only rows match only with iskeyup, so a typed '%',
// '&', '\'', '(', '[' or ']' falls through and is sent as a character.
constexpr Row kRows[] = {
    {kKeyVolumeUp, false, "{Vol+}", "u", kCmdKeypad},
    {kKeyVolumeDown, false, "{Vol-}", "d", kCmdKeypad},
    {kKeyCamera, false, "{camera}", ":C", kCmdKeypadHold},
    {kKeyUserMenu, false, "{user menu}", ":D", kCmdKeypad},
    {kKeyDial, false, "{dial}", "s", kCmdKeypad},
    {kKeyClear, false, "{del}", "c", kCmdKeypad},
    {kKeyBackspace, false, "-<", "c", kCmdKeypad},
    {kKeyJoystick, false, "{return}", ":J", kCmdKeypad},
    {kKeyLeft, true, "<-", "<", kCmdKeypad},
    {kKeyUp, true, "-^", "^", kCmdKeypad},
    {kKeyRight, true, "->", ">", kCmdKeypad},
    {kKeyDown, true, "-v", "v", kCmdKeypad},
    {kKeySoftLeft, true, "{Menu left}", "[", kCmdKeypad},
    {kKeySoftRight, true, "{Menu right}", "]", kCmdKeypad},
    {kKeyPower, false, "{power}", "P", kCmdKeypad},
    {kKeyExtraLeft, false, "{Left1}", ":A", kCmdKeyEvent},
    {kKeyExtraRight, false, "{Right1}", ":B", kCmdKeyEvent},
};

KeyCommand Send(const std::string& echo, const std::string& templ, const std::string& code) {
  return {KeyAction::kSend, echo, FillTemplate(templ, code)};
}

}  // namespace

// Example: kCmdKeypad with "<" gives AT+CKPD="<". The search runs over the template, not the
// output, so a code containing "<k>" is not expanded again.
std::string FillTemplate(const std::string& templ, const std::string& code) {
  std::string out;
  size_t from = 0;
  for (size_t at = templ.find("<k>"); at != std::string::npos; at = templ.find("<k>", from)) {
    out.append(templ, from, at - from);
    out += code;
    from = at + 3;
  }
  out.append(templ, from, std::string::npos);
  return out;
}

// A plain substring search, so ",E" would also match inside a longer entry that starts with it.
bool KeyListed(const std::string& key_list, const std::string& entry) {
  return key_list.find(entry) != std::string::npos;
}

KeyCommand LookUpKey(int32_t key, bool iskeyup, const std::string& key_list, int32_t player_state) {
  // Paste gets the default KeyCommand, kIgnore, with an empty echo and command.
  if (key == kKeyPaste) return {};
  if (key == kKeyConnectOnly) return {KeyAction::kConnectOnly, "", ""};
  if (key == kKeyPlayer) {
    return {KeyAction::kPlayer, "{walkman}", kCmdPlayer + std::to_string(player_state)};
  }
  if (key == kKeyHangUp) {
    if (KeyListed(key_list, ",E")) return Send("{back}", kCmdKeyEvent, "E");
    return Send("{hangup}", kCmdKeyEvent, ":R");
  }
  for (const Row& row : kRows) {
    if (row.key == key && (iskeyup || !row.pad_only)) return Send(row.echo, row.templ, row.code);
  }
  // A typed character: echoed as itself, sent by its code.
  const int32_t code = key == kKeyLineBreak ? kLineBreakChar : key;
  std::string echo;
  if (key == kKeyLineBreak) {
    echo = "\r\n";
  } else if (key > 0) {
    platform::AppendUtf8(static_cast<char32_t>(key), &echo);
  }
  return Send(echo, kCmdCharEvent, std::to_string(code));
}

}  // namespace keytap
