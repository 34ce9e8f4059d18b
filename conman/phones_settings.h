// FormPhonesSettings: the manager's visible window as a model, free of any
// toolkit. It holds the device list (rows, icons, columns, selection, sort),
// the tip box, the button bar's state, the sliding message box, the legend,
// the settings page, the two pop-up menus and the window's place, and runs
// the commands on the selected devices through a PhonesSettingsHost. A view
// draws this state and forwards clicks and keys to the routines below.
//
// Texts come from the language file (section "FormPhonesSettings"); each
// has a built-in English text for when the file has none. Settings live
// below "Software\Orvale\CommServer" (current user): Details, ShowBT,
// ShowUSB, adv, x, y, cx, cy, Ignore; the search masks are the host's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conman/phones_settings_host.h"
#include "conman/phones_settings_info.h"
#include "conman/phones_settings_list.h"

namespace conman {

inline constexpr const char* kPhonesFormName = "FormPhonesSettings";

// Window place, twips: stored values apply only above this.
inline constexpr int32_t kPlaceMinimum = 200;
// A stored size at or below this means the default size.
inline constexpr int32_t kSizeUnset = 100;
inline constexpr int32_t kDefaultWidth = 9000;
inline constexpr int32_t kDefaultHeight = 6200;
// List moves by this many rows for PgUp and PgDn.
inline constexpr int32_t kPageRows = 10;
inline constexpr int32_t kDefaultListFontSize = 8;

// Tips shown under the list for the selected device.
enum class PhonesTip : int32_t {
  kNone = -1,
  kInstallDriver = 0,  // USB phone without driver: clicking installs it
  kPair = 1,           // Bluetooth device without port: clicking pairs it
  kPaired = 2,         // paired Bluetooth device
  kInRange = 3,        // Bluetooth device found in range only
};

// The button bar above the list.
enum class PhonesButton : int32_t {
  kView = 0,           // pops up the view menu
  kInstallDriver = 1,  // installs the driver of the selected entry
  kPair = 2,           // pairs or unpairs the selected entry
  kMore = 3,           // pops up the command menu
};
inline constexpr int32_t kPhonesButtonCount = 4;

struct PhonesButtonBar {
  std::array<std::string, kPhonesButtonCount> caption_keys{"b0", "b1", "b2", "b3"};
  std::array<std::string, kPhonesButtonCount> captions;
  std::array<bool, kPhonesButtonCount> visible{true, false, false, true};
  // Buttons added with flag 1 (the first and the last).
  std::array<int32_t, kPhonesButtonCount> flags{1, 0, 0, 1};
  uint32_t hover_colour = 0x3FABFF;    // RGB(255, 171, 63) as 0x00BBGGRR
  uint32_t caption_colour = 0x5B391E;  // RGB(30, 57, 91)
  int32_t button_height = 14;          // pixels
};
// The tip under the list: caption colour and font size.
inline constexpr uint32_t kTipColour = 0x5B391E;  // RGB(30, 57, 91)
inline constexpr int32_t kTipFontSize = 9;

// Menu entries, by the names of their controls.
enum class PhonesMenuItem : int32_t {
  // mContext, the view menu
  kDetails = 0,
  kAllBt,
  kBtPaired,
  kBtInRange,
  kUsbWithoutDriver,
  // mMore, the command menu
  kInstallDriver,
  kTestCom,
  kPair,
  kRemove,
  kShowCom,
};
inline constexpr int32_t kPhonesMenuItemCount = 10;

struct PhonesMenuEntry {
  PhonesMenuItem item;
  std::string name;     // control name, the language key
  std::string caption;  // the text shown
  bool visible = true;
  bool checked = false;
};

enum class PhonesMenu : int32_t { kNone, kContext, kMore };

// Keys the form handles.
enum class PhonesKey : int32_t {
  kEscape,
  kPlus,
  kMinus,
  kUp,
  kDown,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kTab,
  kAlt,  // takes the underline off the link labels until a modifier is released
};

class FormPhonesSettings {
 public:
  explicit FormPhonesSettings(PhonesSettingsHost& host);
  FormPhonesSettings(const FormPhonesSettings&) = delete;
  FormPhonesSettings& operator=(const FormPhonesSettings&) = delete;

  // --- life ----------------------------------------------------------------
  // Reads the settings, builds the columns, menus and button bar, and the
  // list. `visible`: the window shows now.
  void Load(bool visible);
  // Stores the place and size; the message box goes.
  void Unload();
  void SetVisible(bool visible) { visible_ = visible; }
  bool visible() const { return visible_; }

  // --- the list --------------------------------------------------------------
  // Rebuilds the rows from the table, keeping the selection by device.
  void UpdatePhonesList();
  const std::vector<PhoneRow>& rows() const { return rows_; }
  std::array<int32_t, kPhonesColumnCount> column_widths() const;
  // Column titles (blank for the first two).
  std::array<std::string, kPhonesColumnCount> column_titles() const;
  int32_t column_count() const { return details_ ? kPhonesColumnCount : kNormalColumnCount; }
  PhonesColumn sort_column() const { return sort_column_; }
  bool sort_descending() const { return sort_descending_; }
  void ColumnClick(PhonesColumn column);
  // A mouse button pressed on a row (by position): Shift toggles it, else
  // it alone is selected; the right button then pops up the command menu.
  void MouseDownOnRow(int32_t row, bool shift, bool right_button);
  // The rows that are selected (positions).
  std::vector<int32_t> SelectedRows() const;
  // The font size of the list (+ and - keys).
  int32_t list_font_size() const { return list_font_size_; }

  // --- tip and buttons -------------------------------------------------------
  PhonesTip tip() const { return tip_; }
  const std::string& tip_text() const { return tip_text_; }
  // Lines the tip box is sized for (0 hidden, 1 or 2).
  int32_t tip_lines() const;
  void TipClick();
  const PhonesButtonBar& button_bar() const { return buttons_; }
  void ButtonClick(PhonesButton button);

  // --- menus -------------------------------------------------------------------
  const std::vector<PhonesMenuEntry>& menu(PhonesMenu which) const;
  const PhonesMenuEntry& menu_entry(PhonesMenuItem item) const;
  // The menu the view is to pop up now (taken: reading clears it).
  PhonesMenu TakePopup();
  void MenuCommand(PhonesMenuItem item);
  bool details() const { return details_; }
  ShowBt show_bt() const { return show_bt_; }
  bool show_usb() const { return show_usb_; }

  // --- keys, tabs, legend --------------------------------------------------------
  // True when the form handled the key.
  bool KeyDown(PhonesKey key, bool shift, bool ctrl);
  int32_t tab() const { return tab_; }
  void SelectTab(int32_t tab);
  std::array<std::string, 2> tab_captions() const;
  bool legend_visible() const { return legend_visible_; }
  void ShowLegend(bool show) { legend_visible_ = show; }
  // Whether the link labels ("Legend:", "Close") are underlined: not while
  // Alt is down, so that they do not look like access-key underlines.
  bool links_underlined() const { return links_underlined_; }
  void ModifierKeyUp() { links_underlined_ = true; }

  // --- message box -----------------------------------------------------------
  // Shows message n (language key "msg" + n).
  void ShowMessage(int32_t message);
  InfoBox& info() { return info_; }
  // An unpairing confirmation arrived: a long wait is cut short.
  void UnpairConfirmed() { info_.CutWait(); }

  // --- settings page ---------------------------------------------------------
  // A search box (kind 1, 2, 4, 8) changed: only while visible.
  void SearchBoxChanged(int32_t kind, bool on);
  bool search_box(int32_t kind) const;
  // A Nokia box (same kinds) changed.
  void NokiaBoxChanged(int32_t kind, bool on);
  bool nokia_box(int32_t kind) const;
  bool nokia_frame_visible() const { return nokia_frame_visible_; }
  // The ignore text was edited (only while visible).
  void IgnoreTextChanged(const std::string& text);
  // The ignore text as shown (blank-separated).
  const std::string& ignore_text() const { return ignore_text_; }
  void SetIgnoreText(const std::string& text) { ignore_text_ = text; }

  // --- dropped file ------------------------------------------------------------
  // A file dropped on the list: a suite installer starts the driver installer
  // for its phone type; the pid, 0 when the file is none of them.
  int32_t DropFile(const std::string& path);

  // --- place -------------------------------------------------------------------
  struct Place {
    int32_t x = -1;  // -1: the toolkit's choice
    int32_t y = -1;
    int32_t cx = kDefaultWidth;
    int32_t cy = kDefaultHeight;
  };
  const Place& place() const { return place_; }
  // The view reports moves and resizes; they are stored at unload.
  void SetPlace(const Place& place);

  // The text of a language key, or the built-in English.
  static std::string Text(const std::string& key, const std::string& english);

 private:
  void ReadViewSettings();
  void BuildMenus();
  void BuildButtonBar();
  void ItemClick();
  // The entry of the focused (clicked) row; -1 when none.
  int32_t FocusedEntry() const;
  void MoveSelection(int32_t to);
  void TestCom();
  void Remove();
  void ShowCom();
  void PairOrUnpair();
  void InstallDriverForSelection();
  void PrepareMoreMenu(bool for_right_click);
  void SetShowBt(ShowBt value);
  PhonesMenuEntry& Entry(PhonesMenuItem item);
  void StoreSetting(const std::string& name, const std::string& value);

  PhonesSettingsHost& host_;
  bool visible_ = false;
  std::vector<PhoneRow> rows_;
  int32_t focused_row_ = -1;
  bool details_ = false;
  ShowBt show_bt_ = ShowBt::kAll;
  bool show_usb_ = true;
  bool advanced_ = false;
  bool name_column_shown_ = false;
  bool any_test_state_ = false;
  PhonesColumn sort_column_ = PhonesColumn::kIcon;
  bool sort_descending_ = false;
  int32_t list_font_size_ = kDefaultListFontSize;
  PhonesTip tip_ = PhonesTip::kNone;
  std::string tip_text_;
  PhonesButtonBar buttons_;
  std::vector<PhonesMenuEntry> context_menu_;
  std::vector<PhonesMenuEntry> more_menu_;
  PhonesMenu popup_ = PhonesMenu::kNone;
  int32_t tab_ = 0;
  bool legend_visible_ = false;
  bool links_underlined_ = true;
  bool nokia_frame_visible_ = false;
  std::string ignore_text_;
  Place place_;
  InfoBox info_;
};

}  // namespace conman
