// The keypad's key numbers and the AT command each one becomes.
//
// Every press (keypad button, mapped keyboard key, typed character, macro
// step) is one signed key number. LookUpKey turns it into what the keypad
// echoes and the command text it sends; it keeps no state: the music
// player's on/off state and the phone's key list are passed in.
#pragma once

#include <cstdint>
#include <string>

namespace keytap {

// The command templates; "<k>" stands for the key's code.
inline constexpr const char* kCmdKeypad = "AT+CKPD=\"<k>\"";
inline constexpr const char* kCmdKeypadHold = "AT+CKPD=\"<k>\",250";
inline constexpr const char* kCmdKeyEvent = "AT*EKEY=1,\"<k>\",2";
inline constexpr const char* kCmdCharEvent = "AT*EKSE=<k>";
// The music player's command; PlayerState follows it.
inline constexpr const char* kCmdPlayer = "AT*SEAPP=\"application/SEMC.audioplayer\",";

// Key numbers with a meaning of their own.
enum KeyNumber : int32_t {
  kKeyConnectOnly = 0,
  kKeyVolumeUp = 1,
  kKeyVolumeDown = 2,
  kKeyPlayer = 3,
  kKeyCamera = 4,
  kKeyUserMenu = 5,
  kKeyDial = 6,
  kKeyClear = 7,
  kKeyBackspace = 8,
  kKeyJoystick = 13,
  kKeyPaste = 22,  // Ctrl+V as a character: never sent
  kKeyLeft = 37,
  kKeyUp = 38,
  kKeyRight = 39,
  kKeyDown = 40,
  kKeySoftLeft = 91,
  kKeySoftRight = 93,
  kKeyLineBreak = 141,  // a line break typed as text (Shift+Enter)
  kKeyHangUp = -8,
  kKeyPower = -9,
  kKeyExtraLeft = -10,
  kKeyExtraRight = -11,
};

// The character code a line break typed as text is sent with.
inline constexpr int32_t kLineBreakChar = 13;

// What a key number does.
enum class KeyAction {
  kIgnore,       // key 22: nothing is sent or recorded
  kConnectOnly,  // key 0: SendCommand with an empty text
  kPlayer,       // key 3: toggles the player and sends kCmdPlayer + state
  kSend,         // echo `echo`, send `command`
};

struct KeyCommand {
  KeyAction action = KeyAction::kIgnore;
  std::string echo;     // UTF-8; empty for kIgnore and kConnectOnly
  std::string command;  // the AT command; for kPlayer the command for `player_state`
};

// The template with every "<k>" replaced by `code`.
std::string FillTemplate(const std::string& templ, const std::string& code);

// The command for `key`. `iskeyup`: true for keypad buttons, mapped keys and
// macro steps (37-40, 91, 93 are then navigation keys), false for typed and
// pasted characters. `key_list`: the phone's AT*EKEY=? answer without
// quotes (",E" listed turns the hang-up key into "back"). `player_state`:
// the music player's state after this press (used for kPlayer only).
KeyCommand LookUpKey(int32_t key, bool iskeyup, const std::string& key_list, int32_t player_state);

// True when `key_list` lists `entry` (case-sensitive, as ",E").
bool KeyListed(const std::string& key_list, const std::string& entry);

}  // namespace keytap
