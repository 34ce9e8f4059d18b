/*
 * Keeps the state of the phones-and-settings window without drawing it: list rows, selection and
 * focus, menus, button bar, tip line, message box and the settings page's check boxes. Rows are
 * built from the PhonesSettingsHost's phone table, and every action (pairing, driver installation,
 * port scans, search switches) is asked of the host. View settings live under the current user's
 * CommServer key and are read in Load and written as they change. UpdatePhonesList rebuilds the
 * rows and then refreshes tip and buttons through ItemClick; rows hold table indices, which are
 * checked against the table before each use.
 */
#include "conman/phones_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/debug.h"
#include "common/lang_files.h"
#include "common/lists.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "conman/manager.h"
#include "platform/event_loop.h"

namespace conman {
namespace {

// The bits of the SearchOn mask a settings box may switch; SearchBoxChanged ignores any other
// kind.
constexpr int32_t kSearchKinds[] = {1, 2, 4, 8};
// Equal to kLinkBluetooth, so it can be compared with LinkKind of a row.
constexpr uint32_t kBluetoothKind = 8;
// The Nokia layer's medium for each search kind.
int32_t MediumOfSearchKind(int32_t kind) {
  switch (kind) {
    case 1:
      return 1;
    case 2:
      return 4;
    case 4:
      return 8;
    case 8:
      return 2;
    default:
      return 0;
  }
}

// Phone types of the suites whose installers a user may drop on the list.
constexpr int32_t kPhoneTypeSonyEricsson = 3;
constexpr int32_t kPhoneTypeNokia = 5;
constexpr int32_t kPhoneTypeGigaset = 11;

// A value that is not there reads as empty text.
std::string ReadSetting(const std::string& name) {
  return common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name);
}

// Empty or non-numeric text gives 0.
int32_t Number(const std::string& text) { return std::atoi(text.c_str()); }

std::string Lower(std::string text) {
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

FormPhonesSettings::FormPhonesSettings(PhonesSettingsHost& host)
    : host_(host), info_([this](int32_t message) {
        if (message == kUnpairMessage) host_.ClearPairingAddress();
      }) {
  // Built here as well so the menus and buttons exist before Load; Load builds them again once the
  // settings are read, so checks and captions follow them.
  BuildMenus();
  BuildButtonBar();
}

std::string FormPhonesSettings::Text(const std::string& key, const std::string& english) {
  const std::string text = common::GetLangText(kPhonesFormName, key);
  return text.empty() ? english : text;
}

// --- life ----------------------------------------------------------------------

void FormPhonesSettings::Load(bool visible) {
  common::DebugOut("FormPhonesSettings Load", common::kDebugEntry);
  visible_ = visible;
  // UpdatePhonesList reads WinVersionNumber to choose the infrared style, so it is filled first if
  // still 0.
  if (common::WinVersionNumber == 0) common::GetInfos();
  ReadViewSettings();
  BuildMenus();
  BuildButtonBar();
  sort_column_ = PhonesColumn::kIcon;
  sort_descending_ = false;
  tab_ = 0;
  legend_visible_ = false;
  // Only a positive layer version shows the Nokia frame; 0 and -1 hide it.
  nokia_frame_visible_ = host_.NokiaLayerVersion() > 0;
  UpdatePhonesList();
  common::DebugOut("FormPhonesSettings Load", common::kDebugExit);
}

void FormPhonesSettings::ReadViewSettings() {
  details_ = Number(ReadSetting("Details")) != 0;
  const std::string show_bt = ReadSetting("ShowBT");
  // An unset ShowBT shows all; otherwise 0 hides in-range-only devices, 1 hides unpaired ones and
  // any other number shows all.
  const int32_t bt = show_bt.empty() ? static_cast<int32_t>(ShowBt::kAll) : Number(show_bt);
  show_bt_ = bt == 0 ? ShowBt::kHideInRangeOnly : bt == 1 ? ShowBt::kHideNotPaired : ShowBt::kAll;
  const std::string show_usb = ReadSetting("ShowUSB");
  // Unset means shown; only a stored 0 hides USB phones without driver.
  show_usb_ = show_usb.empty() || Number(show_usb) != 0;
  advanced_ = Number(ReadSetting("adv")) != 0;
  ignore_text_ = ReadSetting("Ignore");
  // Either separator reads back as blanks, the form the Ignore text box and Remove work with.
  std::replace(ignore_text_.begin(), ignore_text_.end(), ';', ' ');

  place_ = Place();
  const int32_t x = Number(ReadSetting("x"));
  const int32_t y = Number(ReadSetting("y"));
  // Coordinates not above kPlaceMinimum leave the default place.
  if (x > kPlaceMinimum) place_.x = x;
  if (y > kPlaceMinimum) place_.y = y;
  int32_t cx = Number(ReadSetting("cx"));
  int32_t cy = Number(ReadSetting("cy"));
  // A size at or below kSizeUnset takes the default first; the result must still pass the
  // kPlaceMinimum check.
  if (cx <= kSizeUnset) cx = kDefaultWidth;
  if (cy <= kSizeUnset) cy = kDefaultHeight;
  if (cx > kPlaceMinimum) place_.cx = cx;
  if (cy > kPlaceMinimum) place_.cy = cy;
}

void FormPhonesSettings::Unload() {
  info_.Hide();
  // A place at or left of 0 is stored as empty text, so the next Load keeps the default for it.
  StoreSetting("x", place_.x > 0 ? std::to_string(place_.x) : "");
  StoreSetting("y", place_.y > 0 ? std::to_string(place_.y) : "");
  StoreSetting("cx", std::to_string(place_.cx));
  StoreSetting("cy", std::to_string(place_.cy));
  visible_ = false;
}

void FormPhonesSettings::SetPlace(const Place& place) { place_ = place; }

void FormPhonesSettings::StoreSetting(const std::string& name, const std::string& value) {
  // A failed write is reported only when a value was being written; failing to write empty text
  // stays silent.
  if (!common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name, value) &&
      !value.empty()) {
    common::DebugOut(
        common::RegEditErrorText(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name));
  }
}

void FormPhonesSettings::BuildMenus() {
  auto entry = [](PhonesMenuItem item, const char* name, const char* english) {
    // Each entry starts visible and unchecked, its caption from the language file under its own
    // name, else the English.
    return PhonesMenuEntry{item, name, Text(name, english), true, false};
  };
  context_menu_ = {
      entry(PhonesMenuItem::kDetails, "mDetails", "Details\tF8"),
      entry(PhonesMenuItem::kAllBt, "mAllBt", "Bluetooth devices except those only in range\tF9"),
      entry(PhonesMenuItem::kBtPaired, "mBtPaired", "Paired Bluetooth devices\tF10"),
      entry(PhonesMenuItem::kBtInRange, "mBtInRange",
            "All Bluetooth devices, those only in range too\tF11"),
      entry(PhonesMenuItem::kUsbWithoutDriver, "mUsbWoDriver", "USB phones without driver\tF12"),
  };
  more_menu_ = {
      entry(PhonesMenuItem::kInstallDriver, "mInstallDriver", "Install Driver"),
      entry(PhonesMenuItem::kTestCom, "mTestCom", "Test Com"),
      entry(PhonesMenuItem::kPair, "mPair", "&Pair"),
      entry(PhonesMenuItem::kRemove, "mRemove", "Remove"),
      entry(PhonesMenuItem::kShowCom, "mShowCom", "Show Com"),
  };
  // Show Com appears only in advanced mode.
  Entry(PhonesMenuItem::kShowCom).visible = advanced_;
  Entry(PhonesMenuItem::kDetails).checked = details_;
  // Sets the three Bluetooth checks so just the one matching show_bt_ is ticked.
  SetShowBt(show_bt_);
  Entry(PhonesMenuItem::kUsbWithoutDriver).checked = show_usb_;
}

void FormPhonesSettings::BuildButtonBar() {
  // A fresh bar restores the default caption keys, including the Pair button's key ItemClick may
  // have switched.
  buttons_ = PhonesButtonBar();
  const char* english[kPhonesButtonCount] = {"View", "Install driver", "Pair", "More"};
  for (int32_t i = 0; i < kPhonesButtonCount; ++i) {
    const auto b = static_cast<size_t>(i);
    buttons_.captions[b] = Text(buttons_.caption_keys[b], english[b]);
  }
}

PhonesMenuEntry& FormPhonesSettings::Entry(PhonesMenuItem item) {
  for (auto* menu : {&context_menu_, &more_menu_}) {
    for (PhonesMenuEntry& e : *menu) {
      if (e.item == item) return e;
    }
  }
  return context_menu_.front();  // every item is in one of the menus
}

const PhonesMenuEntry& FormPhonesSettings::menu_entry(PhonesMenuItem item) const {
  // The lookup changes nothing, so the const version reuses the non-const one.
  return const_cast<FormPhonesSettings*>(this)->Entry(item);
}

const std::vector<PhonesMenuEntry>& FormPhonesSettings::menu(PhonesMenu which) const {
  return which == PhonesMenu::kMore ? more_menu_ : context_menu_;
}

PhonesMenu FormPhonesSettings::TakePopup() {
  // The popup is handed out once: later calls answer kNone until a click asks again.
  const PhonesMenu popup = popup_;
  popup_ = PhonesMenu::kNone;
  return popup;
}

// --- the list --------------------------------------------------------------------

void FormPhonesSettings::UpdatePhonesList() {
  std::vector<std::string> remembered;
  std::string focused_key;
  for (size_t r = 0; r < rows_.size(); ++r) {
    // Selection is remembered by key, since rebuilding and sorting move rows.
    if (rows_[r].selected) remembered.push_back(rows_[r].selection_key);
  }
  if (focused_row_ >= 0 && focused_row_ < static_cast<int32_t>(rows_.size())) {
    focused_key = rows_[static_cast<size_t>(focused_row_)].selection_key;
  }

  PhonesListOptions options;
  options.search_on = host_.SearchOn();
  options.show_bt = show_bt_;
  options.show_usb_without_driver = show_usb_;
  options.details = details_;
  options.modern_infrared = common::WinVersionNumber >= 6;
  options.error_text = Text("error", "Error");
  // The rows are rebuilt from the host's table on every update.
  rows_ = BuildPhoneRows(host_.Phones(), options);

  any_test_state_ = false;
  for (PhoneRow& row : rows_) {
    any_test_state_ = any_test_state_ || row.has_test_state;
    // This loop only ever sets the flag, never clears it.
    name_column_shown_ = name_column_shown_ || row.has_name;
    row.selected =
        std::find(remembered.begin(), remembered.end(), row.selection_key) != remembered.end();
  }
  SortPhoneRows(rows_, sort_column_, sort_descending_);

  focused_row_ = -1;
  // Focus goes to the first selected row, unless another selected row has the old focus key: with
  // selected rows 1 and 3 and the key on 3, focus is 3; with no key match, 1.
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (!rows_[r].selected) continue;
    if (focused_row_ < 0 || rows_[r].selection_key == focused_key) {
      focused_row_ = static_cast<int32_t>(r);
    }
  }
  // Tip, buttons and Test Com visibility follow the new focus.
  ItemClick();
}

std::array<int32_t, kPhonesColumnCount> FormPhonesSettings::column_widths() const {
  return ColumnWidths(details_, any_test_state_, name_column_shown_);
}

std::array<std::string, kPhonesColumnCount> FormPhonesSettings::column_titles() const {
  return {"",
          "",
          Text("Manu", "Manufacturer"),
          Text("Phone", "Phone"),
          Text("Name", "Name"),
          Text("Port", "Port"),
          Text("Id", "Id"),
          Text("Baudrate", "Baud rate")};
}

void FormPhonesSettings::ColumnClick(PhonesColumn column) {
  // Clicking the sorted column again flips the order; a new column starts ascending.
  sort_descending_ = column == sort_column_ ? !sort_descending_ : false;
  sort_column_ = column;
  // The focus key is taken before sorting; focus comes back only on a selected row with that key,
  // else none.
  const std::string focused_key =
      focused_row_ >= 0 ? rows_[static_cast<size_t>(focused_row_)].selection_key : "";
  SortPhoneRows(rows_, sort_column_, sort_descending_);
  focused_row_ = -1;
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].selected && rows_[r].selection_key == focused_key) {
      focused_row_ = static_cast<int32_t>(r);
    }
  }
}

std::vector<int32_t> FormPhonesSettings::SelectedRows() const {
  std::vector<int32_t> selected;
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].selected) selected.push_back(static_cast<int32_t>(r));
  }
  return selected;
}

void FormPhonesSettings::MouseDownOnRow(int32_t row, bool shift, bool right_button) {
  if (row < 0 || row >= static_cast<int32_t>(rows_.size())) return;
  PhoneRow& clicked = rows_[static_cast<size_t>(row)];
  if (shift) {
    // Shift toggles this row alone; a plain click selects just this one.
    clicked.selected = !clicked.selected;
  } else {
    for (PhoneRow& r : rows_) r.selected = false;
    clicked.selected = true;
  }
  // Focus and tip move only when the clicked row ends selected; shift-deselecting leaves focus
  // where it was.
  if (clicked.selected) {
    focused_row_ = row;
    ItemClick();
  }
  if (right_button) {
    // A right click fills the More menu's Pair and Install items for the newly focused row.
    PrepareMoreMenu(true);
    popup_ = PhonesMenu::kMore;
  }
}

void FormPhonesSettings::MoveSelection(int32_t to) {
  if (rows_.empty()) return;
  // Out-of-range targets stop at the ends: in 5 rows, Page Down from row 3 lands on row 4.
  to = std::clamp(to, 0, static_cast<int32_t>(rows_.size()) - 1);
  for (PhoneRow& r : rows_) r.selected = false;
  rows_[static_cast<size_t>(to)].selected = true;
  focused_row_ = to;
  ItemClick();
}

int32_t FormPhonesSettings::FocusedEntry() const {
  if (focused_row_ < 0 || focused_row_ >= static_cast<int32_t>(rows_.size())) return -1;
  const int32_t index = rows_[static_cast<size_t>(focused_row_)].index;
  // The rows may predate a table change, so the index is checked against the table; -1 when it is
  // gone.
  return host_.Phones().valid(index) ? index : -1;
}

// --- tip and buttons ---------------------------------------------------------------

void FormPhonesSettings::ItemClick() {
  tip_ = PhonesTip::kNone;
  // Shown unless the focused row is an unpaired Bluetooth device or a USB phone without port.
  Entry(PhonesMenuItem::kTestCom).visible = true;
  bool install_shown = false;
  bool pair_shown = false;
  const int32_t index = FocusedEntry();
  if (index >= 0) {
    const PhoneEntry& e = host_.Phones().at(index);
    // The Bluetooth tips and the Pair button only appear while the host's helper search has
    // started.
    if (host_.HelperSearchStarted() && LinkKind(e.LinkFlags) == kLinkBluetooth) {
      if ((e.LinkFlags & kLinkNotPaired) != 0) {
        tip_ = PhonesTip::kPair;
        Entry(PhonesMenuItem::kTestCom).visible = false;
      } else {
        tip_ = (e.LinkFlags & kLinkInRangeOnly) != 0 ? PhonesTip::kInRange : PhonesTip::kPaired;
      }
      // Key "b2" for Pair on an unpaired device, "b2_" for Unpair otherwise.
      buttons_.caption_keys[2] = (e.LinkFlags & kLinkNotPaired) != 0 ? "b2" : "b2_";
      buttons_.captions[2] =
          Text(buttons_.caption_keys[2], buttons_.caption_keys[2] == "b2" ? "Pair" : "Unpair");
      pair_shown = true;
    }
    // A USB phone without port gets the install tip and the Install driver button.
    if (LinkKind(e.LinkFlags) == kLinkUsb && (e.LinkFlags & kLinkNoPort) != 0) {
      tip_ = PhonesTip::kInstallDriver;
      Entry(PhonesMenuItem::kTestCom).visible = false;
      install_shown = true;
    }
  }
  // Buttons 1 and 2 are Install driver and Pair, in the order of the English captions.
  buttons_.visible[1] = install_shown;
  buttons_.visible[2] = pair_shown;
  static const char* const kTipEnglish[] = {
      "This USB phone has no driver yet. Click here to install one.",
      "This Bluetooth device is not paired.\r\nClick here to pair it.",
      "Paired Bluetooth device.",
      "This Bluetooth device was found in range only.",
  };
  const auto number = static_cast<int32_t>(tip_);
  // A negative number gives no tip text; otherwise the text comes from a LabelTip key built from
  // the number, with the English at the same position as fallback.
  tip_text_ = number < 0 ? ""
                         : Text(common::LangKey("LabelTip", number, ""),
                                kTipEnglish[static_cast<size_t>(number)]);
}

int32_t FormPhonesSettings::tip_lines() const {
  if (tip_text_.empty()) return 0;
  // The unpaired tip holds "\r\n" and takes two lines; the others take one.
  return tip_text_.find('\n') != std::string::npos ? 2 : 1;
}

void FormPhonesSettings::TipClick() {
  // Only the install and pair tips act on a click; the paired and in-range tips only inform.
  if (tip_ == PhonesTip::kInstallDriver) InstallDriverForSelection();
  if (tip_ == PhonesTip::kPair) PairOrUnpair();
}

void FormPhonesSettings::ButtonClick(PhonesButton button) {
  switch (button) {
    case PhonesButton::kView:
      popup_ = PhonesMenu::kContext;
      return;
    case PhonesButton::kInstallDriver:
      InstallDriverForSelection();
      return;
    case PhonesButton::kPair:
      PairOrUnpair();
      return;
    case PhonesButton::kMore:
      PrepareMoreMenu(false);
      popup_ = PhonesMenu::kMore;
      return;
  }
}

void FormPhonesSettings::PrepareMoreMenu(bool for_right_click) {
  PhonesMenuEntry& pair = Entry(PhonesMenuItem::kPair);
  PhonesMenuEntry& install = Entry(PhonesMenuItem::kInstallDriver);
  pair.visible = false;
  install.visible = false;
  const int32_t index = FocusedEntry();
  // The More button leaves Pair and Install hidden; only a right click on a row shows them for the
  // focused entry.
  if (!for_right_click || index < 0) return;
  const PhoneEntry& e = host_.Phones().at(index);
  if (LinkKind(e.LinkFlags) == kLinkBluetooth) {
    pair.visible = true;
    const bool not_paired = (e.LinkFlags & kLinkNotPaired) != 0;
    // Same keys as the Pair button, but the English fallbacks carry the menu's accelerators.
    pair.caption = Text(not_paired ? "b2" : "b2_", not_paired ? "&Pair" : "Un&pair");
  }
  // Shown for any row without port, whatever its kind.
  install.visible = (e.LinkFlags & kLinkNoPort) != 0;
}

void FormPhonesSettings::InstallDriverForSelection() {
  const int32_t index = FocusedEntry();
  if (index < 0) return;
  // A nonzero answer from the host shows message 3, the driver-installer notice.
  if (host_.InstallDriver(index, -1, "") != 0) ShowMessage(3);
}

void FormPhonesSettings::PairOrUnpair() {
  const int32_t index = FocusedEntry();
  if (index < 0) return;
  if ((host_.Phones().at(index).LinkFlags & kLinkNotPaired) != 0) {
    // Unpaired rows are paired; any other row is unpaired and message kUnpairMessage shown, whose
    // callback clears the host's pairing address.
    host_.StartPairung(index);
  } else {
    host_.UnPair(index);
    ShowMessage(kUnpairMessage);
  }
}

// --- menu commands -------------------------------------------------------------------

void FormPhonesSettings::SetShowBt(ShowBt value) {
  show_bt_ = value;
  Entry(PhonesMenuItem::kAllBt).checked = value == ShowBt::kHideInRangeOnly;
  Entry(PhonesMenuItem::kBtPaired).checked = value == ShowBt::kHideNotPaired;
  Entry(PhonesMenuItem::kBtInRange).checked = value == ShowBt::kAll;
}

void FormPhonesSettings::MenuCommand(PhonesMenuItem item) {
  switch (item) {
    case PhonesMenuItem::kDetails:
      details_ = !details_;
      Entry(item).checked = details_;
      StoreSetting("Details", details_ ? "1" : "0");
      UpdatePhonesList();
      return;
    case PhonesMenuItem::kAllBt:
    case PhonesMenuItem::kBtPaired:
    case PhonesMenuItem::kBtInRange: {
      const ShowBt value = item == PhonesMenuItem::kAllBt      ? ShowBt::kHideInRangeOnly
                           : item == PhonesMenuItem::kBtPaired ? ShowBt::kHideNotPaired
                                                               : ShowBt::kAll;
      SetShowBt(value);
      // Stored as the enum's integer, which ReadViewSettings maps back as 0, 1 or any other value.
      StoreSetting("ShowBT", std::to_string(static_cast<int32_t>(value)));
      UpdatePhonesList();
      return;
    }
    case PhonesMenuItem::kUsbWithoutDriver:
      show_usb_ = !show_usb_;
      Entry(item).checked = show_usb_;
      StoreSetting("ShowUSB", show_usb_ ? "1" : "0");
      UpdatePhonesList();
      return;
    case PhonesMenuItem::kInstallDriver:
      InstallDriverForSelection();
      return;
    case PhonesMenuItem::kTestCom:
      TestCom();
      return;
    case PhonesMenuItem::kPair:
      PairOrUnpair();
      return;
    case PhonesMenuItem::kRemove:
      Remove();
      return;
    case PhonesMenuItem::kShowCom:
      ShowCom();
      return;
  }
}

void FormPhonesSettings::TestCom() {
  // Entry indices first: each request may pump, and a nested refresh
  // rebuilds the rows.
  std::vector<int32_t> entries;
  for (const PhoneRow& row : rows_) {
    if (row.selected) entries.push_back(row.index);
  }
  const PhonesListOptions texts;
  for (int32_t index : entries) {
    // The table is fetched and the index checked on each pass, since the scan started for the
    // previous entry may pump and nested handlers change the table.
    PhoneTable& table = host_.Phones();
    if (!table.valid(index)) continue;
    PhoneEntry& e = table.at(index);
    e.RequestState = TestState::kPending;
    e.TimeStamp = platform::TickCount();
    any_test_state_ = true;
    for (PhoneRow& row : rows_) {
      if (row.index == index) {
        // The default options are used only for their testing text.
        row.cells[static_cast<size_t>(PhonesColumn::kTest)] = texts.testing_text;
        row.has_test_state = true;
      }
    }
    // Port and flags are copied before the host calls, as a nested handler may grow the table and
    // move the row e refers to.
    const int32_t port = e.ComPort;
    const uint32_t flags = e.LinkFlags;
    // A Bluetooth test stops the Bluetooth scan before the test scan starts.
    if (LinkKind(flags) == kBluetoothKind) host_.StopPortsScan(kBluetoothKind, true);
    host_.StartScanThisPort(port, flags, ScanMode::kTestCom);
  }
}

void FormPhonesSettings::ShowCom() {
  const int32_t index = FocusedEntry();
  if (index < 0) return;
  const PhoneEntry& e = host_.Phones().at(index);
  host_.StartScanThisPort(e.ComPort, e.LinkFlags, ScanMode::kShowCom);
}

void FormPhonesSettings::Remove() {
  std::vector<int32_t> entries;
  for (const PhoneRow& row : rows_) {
    if (row.selected) entries.push_back(row.index);
  }
  for (int32_t index : entries) {
    PhoneTable& table = host_.Phones();
    if (!table.valid(index)) continue;
    const PhoneEntry& e = table.at(index);
    const std::string item = e.Manufacturer + " " + e.Model;
    // "Manufacturer Model" is added as one quoted item, and only when not already an item: Nokia
    // 6230i on an empty list gives "\"Nokia 6230i\"".
    const std::vector<std::string> items = common::SplitQuoted(ignore_text_, " ");
    if (std::find(items.begin(), items.end(), item) == items.end()) {
      ignore_text_ += (ignore_text_.empty() ? "\"" : " \"") + item + "\"";
    }
    // Clearing frees the row for the next allocation.
    table.Clear(index);
  }
  // With nothing selected, nothing is stored or sent to the host.
  if (entries.empty()) return;
  StoreSetting("Ignore", ignore_text_);
  std::string joined;
  // The host gets the same items joined with ";", empty items dropped.
  for (const std::string& part : common::SplitQuoted(ignore_text_, " ")) {
    if (part.empty()) continue;
    joined += (joined.empty() ? "" : ";") + part;
  }
  host_.SetIgnoredPorts(joined);
  UpdatePhonesList();
}

// --- keys, tabs ------------------------------------------------------------------------

bool FormPhonesSettings::KeyDown(PhonesKey key, bool shift, bool ctrl) {
  const auto rows = static_cast<int32_t>(rows_.size());
  // Page moves count from row 0 while nothing is focused.
  const int32_t from = focused_row_ < 0 ? 0 : focused_row_;
  switch (key) {
    case PhonesKey::kEscape:
      info_.CutWait();
      legend_visible_ = false;
      return true;
    case PhonesKey::kPlus:
      ++list_font_size_;
      return true;
    case PhonesKey::kMinus:
      list_font_size_ = std::max(1, list_font_size_ - 1);
      return true;
    case PhonesKey::kUp:
      // With nothing focused, Up and Down both select row 0.
      MoveSelection(focused_row_ < 0 ? 0 : from - 1);
      return true;
    case PhonesKey::kDown:
      MoveSelection(focused_row_ < 0 ? 0 : from + 1);
      return true;
    case PhonesKey::kHome:
      MoveSelection(0);
      return true;
    case PhonesKey::kEnd:
      MoveSelection(rows - 1);
      return true;
    case PhonesKey::kPageUp:
      MoveSelection(from - kPageRows);
      return true;
    case PhonesKey::kPageDown:
      MoveSelection(from + kPageRows);
      return true;
    case PhonesKey::kF8:
      MenuCommand(PhonesMenuItem::kDetails);
      return true;
    case PhonesKey::kF9:
      MenuCommand(PhonesMenuItem::kAllBt);
      return true;
    case PhonesKey::kF10:
      MenuCommand(PhonesMenuItem::kBtPaired);
      return true;
    case PhonesKey::kF11:
      MenuCommand(PhonesMenuItem::kBtInRange);
      return true;
    case PhonesKey::kF12:
      MenuCommand(PhonesMenuItem::kUsbWithoutDriver);
      return true;
    case PhonesKey::kTab:
      // Plain Tab is left unhandled; Shift or Ctrl with Tab switches between the two tabs.
      if (!shift && !ctrl) return false;
      SelectTab(1 - tab_);
      return true;
    case PhonesKey::kAlt:
      links_underlined_ = false;
      return true;
  }
  return false;
}

// Any value other than 1 selects tab 0.
void FormPhonesSettings::SelectTab(int32_t tab) { tab_ = tab == 1 ? 1 : 0; }

std::array<std::string, 2> FormPhonesSettings::tab_captions() const {
  return {"   " + Text("LabelTab(0)", "Phones") + "   ",
          "   " + Text("LabelTab(1)", "Settings") + "   "};
}

// --- message box -------------------------------------------------------------------------

void FormPhonesSettings::ShowMessage(int32_t message) {
  static const char* const kEnglish[] = {
      "",
      "Pairing has started. Follow the steps on the phone.",
      "The device is being unpaired.",
      "The driver installer has been started.",
  };
  const std::string english =
      message >= 0 && message < 4 ? kEnglish[static_cast<size_t>(message)] : "";
  info_.Show(message, Text("msg" + std::to_string(message), english));
}

// --- settings page -----------------------------------------------------------------------

bool FormPhonesSettings::search_box(int32_t kind) const { return (host_.SearchOn() & kind) != 0; }

bool FormPhonesSettings::nokia_box(int32_t kind) const {
  return (host_.SearchOnNokia() & kind) != 0;
}

void FormPhonesSettings::SearchBoxChanged(int32_t kind, bool on) {
  // Changes are ignored while the window is not visible, and for any kind outside kSearchKinds.
  if (!visible_ ||
      std::find(std::begin(kSearchKinds), std::end(kSearchKinds), kind) == std::end(kSearchKinds)) {
    return;
  }
  const int32_t mask = host_.SearchOn();
  if (on) {
    // Setting a bit also starts the search for that kind; clearing it stops that kind's scans.
    host_.SetSearchOn(mask | kind);
    host_.SerialOrUSBOrIR(kind);
  } else {
    host_.SetSearchOn(mask & ~kind);
    host_.StopPortsScan(kind, false);
  }
  UpdatePhonesList();
}

void FormPhonesSettings::NokiaBoxChanged(int32_t kind, bool on) {
  const int32_t medium = MediumOfSearchKind(kind);
  // Kinds without a medium change nothing.
  if (medium == 0) return;
  // The kind's bit is cleared first and set back only when switched on: mask 6 with kind 4 off
  // gives 2, mask 6 with kind 8 on gives 14.
  int32_t mask = host_.SearchOnNokia() & ~kind;
  host_.SwitchNokiaSearch(medium, on);
  if (on) mask |= kind;
  // With no medium left, every row the Nokia layer reported is freed before the new mask is
  // stored.
  if (mask == 0) {
    PhoneTable& table = host_.Phones();
    for (int32_t i = 0; i < table.size(); ++i) {
      if ((table.at(i).LinkFlags & kLinkNokia) != 0) table.Clear(i);
    }
  }
  host_.SetSearchOnNokia(mask);
  UpdatePhonesList();
}

void FormPhonesSettings::IgnoreTextChanged(const std::string& text) {
  // Ignored while the window is not visible.
  if (!visible_) return;
  ignore_text_ = text;
  std::string joined;
  // The host gets the items joined with ";", the setting keeps the text as typed.
  for (const std::string& item : common::SplitQuoted(text, " ")) {
    if (item.empty()) continue;
    joined += (joined.empty() ? "" : ";") + item;
  }
  host_.SetIgnoredPorts(joined);
  StoreSetting("Ignore", text);
}

// --- dropped file --------------------------------------------------------------------------

int32_t FormPhonesSettings::DropFile(const std::string& path) {
  std::string name = Lower(path);
  // Lowercase with underscores as blanks, so "Nokia_PC_Suite.exe" reads "nokia pc suite.exe" and
  // matches "nokia" and "suite".
  std::replace(name.begin(), name.end(), '_', ' ');
  // Anything not ending in ".exe" answers 0.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".exe") != 0) return 0;
  int32_t phone_type = 0;
  if (Contains(name, "nokia") && Contains(name, "suite")) {
    phone_type = kPhoneTypeNokia;
  } else if (Contains(name, "sony ericsson") && Contains(name, "suite")) {
    phone_type = kPhoneTypeSonyEricsson;
  } else if (Contains(name, "gigaset")) {
    phone_type = kPhoneTypeGigaset;
  }
  // An unrecognised installer answers 0 without asking the host.
  if (phone_type == 0) return 0;
  return host_.InstallDriver(-1, phone_type, path);
}

}  // namespace conman
