// The keypad's own list of Sony Ericsson phones, built from the comm
// control's phone events, and the state of the phone picker (the list view
// ListPhones and the combo box ComboPhone that shows its selected item).
//
// Rows (PhoneRows) are appended and never removed, so a row's index is
// stable; list items carry the key "_" + row index. Copying the selected
// item into the combo box is a pick, as when the user picks: the owner
// learns of it through `on_combo_pick`, which may run nested code (it may
// connect) but must not destroy the list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keytap {

// Link flags of the manager's phone table.
inline constexpr int32_t kLinkSerial = 1;
inline constexpr int32_t kLinkInfrared = 2;
inline constexpr int32_t kLinkUsb = 4;
inline constexpr int32_t kLinkBluetooth = 8;
inline constexpr int32_t kFlagNotPaired = 0x400;
inline constexpr int32_t kFlagInRangeOnly = 0x1000;
inline constexpr int32_t kFlagNoPort = 0x2000;
inline constexpr int32_t kFlagsNotUsable = kFlagNotPaired | kFlagInRangeOnly | kFlagNoPort;
inline constexpr int32_t kPhoneTypeSonyEricsson = 3;
// Built-in text of the placeholder when the language file has none.
inline constexpr const char* kPlaceholderDefault = "(no phone found yet)";

struct PhoneRow {
  int32_t PhoneType = 0;
  std::string Id;           // IMEI
  std::string DisplayName;  // "<manufacturer> <model>", in parentheses when not usable
  int32_t Port = 0;         // 0: none
  int32_t Flags = 0;
  std::string Address;  // Bluetooth address (12 characters)
};

struct PhoneItem {
  std::string key;  // "_" + row index
  std::string text;
  int32_t picture = 0;  // the item's picture: link-kind picture + 1
};

// The fields of a DeviceString (missing fields empty).
struct DeviceFields {
  std::string port_name, manufacturer, model, id;
  int32_t flags = 0;
  int32_t port = 0;  // the number after "COM"
  int32_t phone_type = 0;
  size_t count = 0;  // fields present
};
DeviceFields ParseDeviceString(const std::string& line);

// The link-kind picture (0..8) of a phone's flags; `previous` for an unknown
// kind. `win_version`: the Windows version number as the balloons read it.
int32_t LinkKindPicture(int32_t flags, int32_t previous, float win_version);

// Not usable: a bit of kFlagsNotUsable, or no id.
bool PhoneUsable(int32_t flags, const std::string& id);

struct ComboBox {
  std::string text;
  bool italic = false;
  int32_t index = -1;  // ListIndex: 0 when its one entry is selected
};

class PhonePicker {
 public:
  explicit PhonePicker(std::string placeholder);

  // Raised when the selected item has been copied into the combo box.
  std::function<void()> on_combo_pick;
  // The Windows version for infrared pictures (see LinkKindPicture).
  float win_version = 0;

  // The placeholder into the combo box (italic, no entry selected).
  void ShowPlaceholder();
  // The PhoneList event's list part (steps 2 to 5).
  void UpdateFromList(const std::string& list);
  // PhoneDisconnected.
  void RemovePhone(const std::string& device);
  // Selects the first item whose row has this port and copies it into the
  // combo box; false when there is none.
  bool SelectByPort(int32_t port);
  // Selects an item (by list position) and copies it into the combo box.
  void SelectItem(size_t position);
  // Selects an item in the list only (the combo box keeps its text).
  void SelectItemQuietly(size_t position);
  // Copies the selected item into the combo box (a pick).
  void CopySelectedToCombo();

  bool ShowsPlaceholder() const { return combo_.text == placeholder_; }
  const std::string& placeholder() const { return placeholder_; }
  const ComboBox& combo() const { return combo_; }
  const std::vector<PhoneRow>& rows() const { return rows_; }
  const std::vector<PhoneItem>& items() const { return items_; }
  // The selected item's position, if any.
  std::optional<size_t> selected() const { return selected_; }
  // The selected item's row, or null.
  const PhoneRow* SelectedRow() const;
  std::string SelectedText() const;
  // The row index an item's key names, or -1.
  static int32_t RowOfKey(const std::string& key);

  // The drop-down list: open under the box or out of sight.
  bool dropped_down = false;

 private:
  int32_t FindRow(const DeviceFields& f, const std::string& name) const;
  std::optional<size_t> ItemOfRow(int32_t row) const;
  size_t InsertPosition(bool usable) const;
  bool ItemUsable(size_t position) const;
  int32_t ItemFlags(size_t position) const;

  std::string placeholder_;
  std::vector<PhoneRow> rows_;
  std::vector<PhoneItem> items_;
  std::optional<size_t> selected_;
  ComboBox combo_;
  int32_t last_picture_ = 0;
};

}  // namespace keytap
