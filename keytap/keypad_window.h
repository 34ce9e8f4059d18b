// The keypad window's behaviour without a view: the keyboard table
// (Form_KeyDown), typed characters (Form_KeyPress), paste, the keypad's
// adaptation to the phone's key list, the context menu, the status bar
// click and the window's kept size and position.
//
// The view forwards key presses with this system's key codes (kVk*) and
// modifier bits, and asks it which key number each keypad button sends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keytap/form_remote.h"
#include "keytap/macros.h"
#include "platform/event_loop.h"

namespace keytap {

// Key codes of the keyboard table (the values of the Windows virtual keys).
enum VirtualKey : int32_t {
  kVkShift = 16,
  kVkControl = 17,
  kVkMenu = 18,  // Alt
  kVkEnter = 13,
  kVkPause = 19,
  kVkEscape = 27,
  kVkPageUp = 33,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVkInsert = 45,
  kVkDelete = 46,
  kVkV = 86,
  kVkMultiply = 106,
  kVkF4 = 115,
  kVkF5 = 116,
  kVkF6 = 117,
  kVkF8 = 119,
  kVkF9 = 120,
  kVkF10 = 121,
  kVkF12 = 123,
  kVkCode43 = 43,  // the key code that also types a line break
};
enum Modifier : int32_t { kModShift = 1, kModCtrl = 2, kModAlt = 4 };

// The keypad's buttons whose key number is not fixed, or that keys act as.
enum class PadButton {
  kUp,
  kDown,
  kLeft,
  kRight,
  kEnter,
  kL,
  kR,
  kL2,
  kR2,
  kL3,
  kR3,
  kLO,
  kRO,
  kVolUp,
  kVolDown,
  kPower,
  kWalkman,
  kCamera,
};
// The key number a button sends for this key list.
int32_t ButtonKey(PadButton button, const std::string& key_list);
// The digit, star and hash buttons (index 0..11).
int32_t DigitButtonKey(int32_t index);

// How the keypad looks for a key list and a phone name.
struct KeypadLook {
  bool l2_visible = false, r2_visible = false;
  std::string l2_caption = "+", l2_font = "Tahoma";
  std::string l3_caption = "r", l3_font = "Wingdings";
  bool lo_ro_visible = false;
  int32_t picture2_top = 240;
  std::string label_key1, label_key2;  // the hints beside L2 and L3
  bool label_key1_visible = false, label_key4_visible = false;
};
KeypadLook AdaptToKeyList(const std::string& key_list, const std::string& connected_phone);

// Size and position, twips. Width and height are kept only above 1000.
struct Placement {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
};
inline constexpr int32_t kDesignWidth = 7470;
inline constexpr int32_t kDesignHeight = 8280;
Placement RestorePlacement(int32_t screen_width, int32_t screen_height);
void SavePlacement(const Placement& p);

class KeypadWindow {
 public:
  KeypadWindow(FormRemote& form, Macros& macros);

  // The view's part.
  std::function<std::string()> clipboard_text;
  std::function<void()> focus_enter_button;
  std::function<void()> focus_phone_box;
  // Starts a program: path, arguments.
  std::function<void(const std::string&, const std::string&)> start_program;

  // Form_KeyDown: true when the key was used (swallowed).
  bool KeyDown(int32_t key, int32_t modifiers);
  // Form_KeyPress: true when the character was used.
  bool KeyPress(int32_t character);
  // Ctrl+V, Ctrl+Insert.
  void Paste();
  // A keypad button.
  void Click(PadButton button);
  // The status bar: by its tag.
  void StatusBarClick();
  // Context menu "Show Connections".
  void ShowConnections();
  // The phone box got the focus: opens the list under it, or closes an open
  // (or just closed) list and gives the focus to the Enter button.
  void PhoneBoxGotFocus();
  // The list lost the focus: it closes; ListHasFocus clears 100 ms later.
  void ListLostFocus();

  bool SuppressKeyPress = false;
  bool phone_box_focused = false;
  // Where the driver installer is looked for.
  std::string program_dir, program_files_dir;

 private:
  void Send(int32_t key);
  FormRemote& form_;
  Macros& macros_;
  platform::FormTimer timer_list_lost_focus_;
};

}  // namespace keytap
