/*
 * Keypad window behaviour kept apart from the view. Keyboard keys and keypad buttons become key
 * numbers, which go to FormRemote::SendKeyToPhone. The keypad's captions and extra buttons follow
 * the phone's key list, and the window's placement is kept under kKeytapKey in the registry. The
 * phone box and its drop-down list pass the focus back and forth with a 100 ms grace timer. The
 * view's callbacks are each checked before use, so any left unset are skipped. Send raises
 * SuppressKeyPress while a key is sent, so KeyPress refuses the character the same key produces.
 */
#include "keytap/keypad_window.h"

#include <cctype>
#include <cstdlib>

#include "common/file_contents.h"
#include "common/lang_files.h"
#include "common/regedit.h"
#include "keytap/key_table.h"
#include "platform/unicode.h"

namespace keytap {

namespace {

// Stored widths or heights at or below this are replaced by the design size.
constexpr int32_t kKeepSizeAbove = 1000;
// A click on the phone box right after the list lost the focus closes it.
constexpr int kListFocusGraceMs = 100;
constexpr const char* kInstaller = "ovInstallDrivers";
constexpr const char* kInstallerArgs = "125 -1 2 0";

// Lower-cases both strings first, so ",S," in the list matches ",s,".
bool ListedAnyCase(const std::string& key_list, const std::string& entry) {
  std::string a = key_list, b = entry;
  for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return a.find(b) != std::string::npos;
}

int32_t ReadNumber(const std::string& name, int32_t fallback) {
  const std::string v = common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, name);
  // A missing value gives the fallback, but a stored value that is not a number reads as 0, since
  // atol returns 0 when nothing converts.
  return v.empty() ? fallback : static_cast<int32_t>(std::atol(v.c_str()));
}

}  // namespace

int32_t ButtonKey(PadButton button, const std::string& key_list) {
  switch (button) {
    case PadButton::kUp:
      return kKeyUp;
    case PadButton::kDown:
      return kKeyDown;
    case PadButton::kLeft:
      return kKeyLeft;
    case PadButton::kRight:
      return kKeyRight;
    case PadButton::kEnter:
      return kKeyJoystick;
    case PadButton::kL:
      return kKeySoftLeft;
    case PadButton::kR:
      return kKeySoftRight;
    case PadButton::kL2:
      // L2 is the user menu only when both ":D" and ":R" are listed; otherwise it dials. For
      // example "(0-9,:D,:R)" gives kKeyUserMenu and "(0-9,s,:R)" gives kKeyDial.
      return KeyListed(key_list, ",:D") && KeyListed(key_list, ",:R") ? kKeyUserMenu : kKeyDial;
    case PadButton::kR2:
      return kKeyHangUp;
    case PadButton::kL3:
      // L3 hangs up when ":R" is listed and opens the user menu otherwise.
      return KeyListed(key_list, ",:R") ? kKeyHangUp : kKeyUserMenu;
    case PadButton::kR3:
      return kKeyClear;
    case PadButton::kLO:
      return kKeyExtraLeft;
    case PadButton::kRO:
      return kKeyExtraRight;
    case PadButton::kVolUp:
      return kKeyVolumeUp;
    case PadButton::kVolDown:
      return kKeyVolumeDown;
    case PadButton::kPower:
      return kKeyPower;
    case PadButton::kWalkman:
      return kKeyPlayer;
    case PadButton::kCamera:
      return kKeyCamera;
  }
  // Reached only for a value outside the enum, since every enumerator returns above.
  return kKeyConnectOnly;
}

// Index 0..9 gives '0'..'9' (48..57), 10 gives '*' (42) and 11 gives '#' (35); other indexes are
// not checked.
int32_t DigitButtonKey(int32_t index) {
  if (index == 10) return '*';
  if (index == 11) return '#';
  return '0' + index;
}

KeypadLook AdaptToKeyList(const std::string& key_list, const std::string& connected_phone) {
  KeypadLook look;
  // L2 and R2 show only when the dial entry ",s," is listed, in either case.
  look.l2_visible = look.r2_visible = ListedAnyCase(key_list, ",s,");
  look.label_key2 = "F12";
  const bool has_r = KeyListed(key_list, ",:R");
  const bool has_d = KeyListed(key_list, ",:D");
  if (has_r) {
    look.l3_caption = "O";
    look.l3_font = "Wingdings 3";
    look.label_key2 = common::GetLangText("FormRemote", "LabelKey(4)");
  }
  // label_key1 is set after the ":R" branch, so it is always the language text unless both ":D"
  // and ":R" are listed.
  look.label_key1 = common::GetLangText("FormRemote", "LabelKey(1)");
  // With both ":D" and ":R", L2 shows as a menu button even when dial is not listed, while R2
  // stays hidden.
  if (has_d && has_r) {
    look.l2_caption = "r";
    look.l2_font = "Wingdings";
    look.label_key1 = "F12";
    look.l2_visible = true;
  }
  // Each hint label takes the visibility of its button once every case above has decided it.
  look.label_key1_visible = look.l2_visible;
  look.label_key4_visible = look.r2_visible;
  // The extra LO/RO buttons need both ":A" and ":B" listed and a phone name containing one of
  // these four models; the first match moves picture2 down to 360.
  if (KeyListed(key_list, ",:A") && KeyListed(key_list, ",:B")) {
    for (const char* model : {"C905", "K800", "K810", "W910"}) {
      if (connected_phone.find(model) != std::string::npos) {
        look.lo_ro_visible = true;
        look.picture2_top = 360;
        break;
      }
    }
  }
  return look;
}

Placement RestorePlacement(int32_t screen_width, int32_t screen_height) {
  Placement p;
  p.cx = ReadNumber("cx", 0);
  p.cy = ReadNumber("cy", 0);
  // A missing size reads as 0 and falls here too, so a first run gets the design size.
  if (p.cx <= kKeepSizeAbove) p.cx = kDesignWidth;
  if (p.cy <= kKeepSizeAbove) p.cy = kDesignHeight;
  // The fallback centres the size just chosen: on a 19200-twip screen with the 7470 design width,
  // x = 5865. A stored x or y is used as it is.
  p.x = ReadNumber("x", (screen_width - p.cx) / 2);
  p.y = ReadNumber("y", (screen_height - p.cy) / 2);
  return p;
}

void SavePlacement(const Placement& p) {
  // All four values are written as given; RestorePlacement decides later which sizes to keep.
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "x", std::to_string(p.x));
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "y", std::to_string(p.y));
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "cx", std::to_string(p.cx));
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "cy", std::to_string(p.cy));
}

KeypadWindow::KeypadWindow(FormRemote& form, Macros& macros) : form_(form), macros_(macros) {
  // A one-shot timer: 100 ms after ListLostFocus it stops itself and clears ListHasFocus.
  timer_list_lost_focus_.SetInterval(kListFocusGraceMs);
  timer_list_lost_focus_.SetOnTick([this] {
    timer_list_lost_focus_.SetEnabled(false);
    form_.ListHasFocus = false;
  });
}

void KeypadWindow::PhoneBoxGotFocus() {
  PhonePicker& picker = form_.picker();
  // Opens the list only when it is closed and did not just lose the focus. While ListHasFocus is
  // still set, a click on the box that took the focus from the list closes it rather than opening
  // it again.
  if (!picker.dropped_down && !form_.ListHasFocus) {
    picker.dropped_down = true;
    form_.ListHasFocus = true;
    return;
  }
  // This path leaves ListHasFocus as it is; only the timer clears it.
  picker.dropped_down = false;
  if (focus_enter_button) focus_enter_button();
}

void KeypadWindow::ListLostFocus() {
  form_.picker().dropped_down = false;
  // Restarts the grace period; ListHasFocus stays set until the timer ticks.
  timer_list_lost_focus_.SetEnabled(true);
}

void KeypadWindow::Send(int32_t key) {
  // The character the same key causes may reach KeyPress while the command is being sent; the flag
  // makes KeyPress refuse it, and it is lowered again once the send returns.
  SuppressKeyPress = true;
  form_.SendKeyToPhone(key, true);
  SuppressKeyPress = false;
}

void KeypadWindow::Click(PadButton button) {
  // Buttons look up their key number against the current key list on each click, so a changed list
  // takes effect at once.
  form_.SendKeyToPhone(ButtonKey(button, form_.KeyList()), true);
}

bool KeypadWindow::KeyDown(int32_t key, int32_t modifiers) {
  // Returning false leaves the key to the rename box.
  if (macros_.rename_box().visible) return false;
  // A modifier key pressed alone is never swallowed, so the view still sees it.
  if (key == kVkShift || key == kVkControl || key == kVkMenu) return false;
  // Exactly Ctrl: with Shift or Alt also held, these shortcuts do not apply.
  if (modifiers == kModCtrl) {
    if (key == kVkV || key == kVkInsert) {
      Paste();
      return true;
    }
    // Ctrl+1..Ctrl+7 open macro slots 0..6; Ctrl+3 opens slot 2.
    if (key >= '1' && key <= '7') {
      macros_.OpenMenu(key - '1');
      return true;
    }
  }
  const std::string& keys = form_.KeyList();
  int32_t number = 0;
  bool send = true;
  switch (key) {
    case kVkEnter:
      if (focus_enter_button) focus_enter_button();
      // Enter with any modifier sends a line break instead of the joystick press.
      number = modifiers != 0 ? kKeyLineBreak : kKeyJoystick;
      break;
    case kVkCode43:
      number = kKeyLineBreak;
      break;
    case kVkPause:
      number = ButtonKey(PadButton::kPower, keys);
      break;
    case kVkEscape:
      // With the list open, Escape only closes it and sends nothing; the next Escape hangs up.
      if (form_.picker().dropped_down) {
        form_.picker().dropped_down = false;
        return true;
      }
      number = kKeyHangUp;
      break;
    case kVkPageUp:
      number = ButtonKey(PadButton::kR, keys);
      break;
    case kVkEnd:
      number = ButtonKey(PadButton::kR2, keys);
      break;
    case kVkHome:
      number = ButtonKey(PadButton::kL2, keys);
      break;
    case kVkLeft:
    case kVkRight:
      // The virtual key codes of the arrows are passed on as key numbers; the key table reads
      // 37..40 sent as buttons as the arrow buttons.
      number = key;
      break;
    case kVkUp:
    case kVkDown:
      // Returning false leaves Up and Down to the phone box, which moves through its list.
      if (phone_box_focused) return false;
      // A bit test, unlike the exact Ctrl check above, so Ctrl+Shift+Up still changes the volume.
      if (modifiers & kModCtrl) {
        number = key == kVkUp ? kKeyVolumeUp : kKeyVolumeDown;
      } else {
        number = key;
      }
      break;
    case kVkInsert:
      number = ButtonKey(PadButton::kL, keys);
      break;
    case kVkDelete:
      number = ButtonKey(PadButton::kR3, keys);
      break;
    case kVkMultiply:
      number = '*';
      break;
    case kVkF4:
      // F4 with a modifier is not handled here and passes on to the view.
      if (modifiers != 0) return false;
      if (focus_phone_box) focus_phone_box();
      // F4 is swallowed but sends nothing, the same as F8 below.
      send = false;
      break;
    case kVkF5:
      number = kKeyPlayer;
      break;
    case kVkF6:
      number = kKeyCamera;
      break;
    case kVkF8:
      macros_.StopKey();
      send = false;
      break;
    case kVkF9:
      number = kKeyVolumeDown;
      break;
    case kVkF10:
      number = kKeyVolumeUp;
      break;
    case kVkF12:
      number = kKeyUserMenu;
      break;
    default:
      // Keys not in the table are not swallowed, so the character they produce reaches KeyPress.
      return false;
  }
  if (send) Send(number);
  return true;
}

bool KeypadWindow::KeyPress(int32_t character) {
  if (macros_.rename_box().visible || SuppressKeyPress || phone_box_focused) return false;
  // The false flag marks a typed character rather than a button.
  form_.SendKeyToPhone(character, false);
  return true;
}

void KeypadWindow::Paste() {
  // Without a clipboard callback the text is empty and nothing is sent.
  const std::string text = clipboard_text ? clipboard_text() : std::string();
  for (size_t at = 0; at < text.size();) {
    // DecodeUtf8 moves `at` past each character. Control characters below 32, such as CR, LF and
    // tab, are dropped. The rest go through KeyPress, so its refusal rules apply to pasted text as
    // well.
    const char32_t c = platform::DecodeUtf8(text, &at);
    if (c >= 32) KeyPress(static_cast<int32_t>(c));
  }
}

void KeypadWindow::StatusBarClick() {
  // The list closes before the status bar action runs, whatever the tag.
  form_.picker().dropped_down = false;
  const std::string& tag = form_.status_bar().tag;
  if (tag == "1") {
    const std::string here = program_dir + "/" + kInstaller;
    // A copy in program_dir is preferred; otherwise the installer is run from program_files_dir
    // without checking that it exists there.
    const std::string path = common::FileExists(here) ? here : program_files_dir + "/" + kInstaller;
    if (start_program) start_program(path, kInstallerArgs);
  } else if (tag == "2") {
    // Nothing happens when no row is selected, and tags other than "1" and "2" do nothing.
    if (const PhoneRow* row = form_.picker().SelectedRow()) form_.link().PairPhone(row->Address);
  }
}

void KeypadWindow::ShowConnections() { form_.link().ShowConnections(); }

}  // namespace keytap
