// The phones window's device list as data: one row per listed entry of the
// phone table, its icon, its cells and the widths of the columns. Built
// anew from the table at every refresh (UpdatePhonesList); the view only
// draws what is here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/device_icon.h"
#include "conman/phone_table.h"

namespace conman {

// The nine device kinds of the list's icons, by their icon numbers.
using DeviceIcon = common::DeviceIcon;
using common::kDeviceIconCount;

// The columns, in order.
enum class PhonesColumn : int32_t {
  kIcon = 0,
  kTest = 1,
  kManufacturer = 2,
  kModel = 3,
  kName = 4,
  kPort = 5,      // details only
  kIdentity = 6,  // details only
  kBaudRate = 7,  // details only
};
inline constexpr int32_t kPhonesColumnCount = 8;
inline constexpr int32_t kNormalColumnCount = 5;

// Widths in twips.
inline constexpr int32_t kIconColumnWidth = 40;
inline constexpr int32_t kTestColumnWidth = 450;
inline constexpr int32_t kManufacturerWidthNormal = 1300;
inline constexpr int32_t kManufacturerWidthDetails = 1000;
inline constexpr int32_t kModelExtraNormal = 100;
inline constexpr int32_t kModelExtraDetails = 400;
inline constexpr int32_t kNameColumnWidth = 1000;
inline constexpr int32_t kPortColumnWidth = 700;
inline constexpr int32_t kIdentityColumnWidth = 1500;
inline constexpr int32_t kBaudRateColumnWidth = 650;

// Which Bluetooth devices the list shows (ShowBT).
enum class ShowBt : int32_t {
  kHideInRangeOnly = 0,  // all but the ones found in range only
  kHideNotPaired = 1,    // not the ones without port (paired devices only)
  kAll = 2,
};

// What the list is built with.
struct PhonesListOptions {
  int32_t search_on = 0;  // SearchOn bits: 1 serial, 2 infrared, 4 USB, 8 Bluetooth
  ShowBt show_bt = ShowBt::kAll;
  bool show_usb_without_driver = true;  // ShowUSB
  bool details = false;
  bool modern_infrared = true;  // system version 6.0 or later: icon 5 for infrared
  // The texts of the test column: state 1, state 2, and the word for failures.
  std::string testing_text = "Test ...";
  std::string answered_text = "OK";
  std::string error_text = "Error";
};

struct PhoneRow {
  std::string key;  // "_" + the entry's index
  int32_t index = 0;
  DeviceIcon icon = DeviceIcon::kInfraredClassic;
  std::array<std::string, kPhonesColumnCount> cells;
  std::string selection_key;  // SelectionKeyOf the entry
  bool has_test_state = false;
  bool has_name = false;
  bool selected = false;
};

// Colours of the list's rows (0x00BBGGRR), drawn by the view.
inline constexpr uint32_t kOddRowBackground = 0xFAF1EC;  // RGB(236, 241, 250), rows 1, 3, ...
inline constexpr uint32_t kDimmedRowText = 0x707070;     // RGB(112, 112, 112)
// A row drawn with the dimmed text: a Bluetooth device found in range only.
inline bool IsDimmedRow(const PhoneRow& row) { return row.icon == DeviceIcon::kBluetoothInRange; }
// The background of a row by its position; 0xFFFFFFFF: the list's own.
inline uint32_t RowBackground(int32_t position) {
  return position % 2 == 1 ? kOddRowBackground : 0xFFFFFFFFu;
}

// The rows for the table, in table order (unsorted).
std::vector<PhoneRow> BuildPhoneRows(const PhoneTable& table, const PhonesListOptions& options);

// The key that finds a device's row again after a rebuild: the port (when
// not 0), else the Bluetooth address, else the IMEI, else manufacturer and
// model run together; then "|" and the LinkFlags.
std::string SelectionKeyOf(const PhoneEntry& entry);

// The test column's text for a state ("" for none).
std::string TestCellText(int32_t state, const PhonesListOptions& options);

// The column widths (twips) for the rows: test column only when a row has a
// test state, name column once `name_column_shown`, details columns only in
// details view (0 otherwise).
std::array<int32_t, kPhonesColumnCount> ColumnWidths(bool details, bool any_test_state,
                                                     bool name_column_shown);

// Sorts the rows by a column's text (case-insensitive), stable.
void SortPhoneRows(std::vector<PhoneRow>& rows, PhonesColumn column, bool descending);

}  // namespace conman
