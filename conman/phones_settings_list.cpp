/*
 * Turns the phone table into the list's rows. BuildPhoneRows walks the entries in table order and
 * skips those with no manufacturer or refused by IconOf under the search mask and the Bluetooth
 * and USB options; for each entry it keeps, it fills the row's cells, icon and selection key. The
 * only state carried from one entry to the next is the icon of the last listed row, which an entry
 * of no known link kind inherits. ColumnWidths sizes the columns from facts the caller gathers
 * over the rows. SortPhoneRows reorders the finished rows by one column's lowercased text and
 * leaves ties in their previous order.
 */
#include "conman/phones_settings_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace conman {
namespace {

// These are the bits of the SearchOn mask, one per searchable link kind. Drive entries have no
// bit, so they are listed whatever the mask holds.
constexpr int32_t kSearchSerial = 1;
constexpr int32_t kSearchInfrared = 2;
constexpr int32_t kSearchUsb = 4;
constexpr int32_t kSearchBluetooth = 8;

// The icon of an entry, or false when the list skips it.
bool IconOf(const PhoneEntry& e, const PhonesListOptions& o, DeviceIcon previous,
            DeviceIcon* icon) {
  // Where a kind is listed, *icon is set before the verdict, so a refused USB-without-driver or
  // Bluetooth entry still has its icon written. The caller drops the entry when the result is
  // false.
  switch (LinkKind(e.LinkFlags)) {
    case kLinkSerial:
      *icon = DeviceIcon::kSerial;
      return (o.search_on & kSearchSerial) != 0;
    case kLinkInfrared:
      *icon = o.modern_infrared ? DeviceIcon::kInfrared : DeviceIcon::kInfraredClassic;
      return (o.search_on & kSearchInfrared) != 0;
    case kLinkUsb:
      if ((o.search_on & kSearchUsb) == 0) return false;
      if ((e.LinkFlags & kLinkNoPort) != 0) {
        *icon = DeviceIcon::kUsbNoDriver;
        return o.show_usb_without_driver;
      }
      *icon = DeviceIcon::kUsb;
      return true;
    case kLinkBluetooth:
      if ((o.search_on & kSearchBluetooth) == 0) return false;
      // Both flags may be set on one entry. kHideNotPaired refuses such an entry here; otherwise
      // the in-range check below replaces the icon, and kHideInRangeOnly can still refuse it.
      if ((e.LinkFlags & kLinkNotPaired) != 0) {
        *icon = DeviceIcon::kBluetoothNotPaired;
        if (o.show_bt == ShowBt::kHideNotPaired) return false;
      } else {
        *icon = DeviceIcon::kBluetoothPort;
      }
      if ((e.LinkFlags & kLinkInRangeOnly) != 0) {
        *icon = DeviceIcon::kBluetoothInRange;
        if (o.show_bt == ShowBt::kHideInRangeOnly) return false;
      }
      return true;
    case kLinkDrive:
      *icon = DeviceIcon::kDrive;
      return true;
    // A link kind not handled above keeps the icon of the previous listed row and is listed
    // whatever the search mask holds.
    default:
      *icon = previous;
      return true;
  }
}

// This is the word for the details Port cell when the entry has no COM port. Serial entries and
// unknown kinds give an empty cell.
std::string KindWord(uint32_t link_flags) {
  switch (LinkKind(link_flags)) {
    case kLinkInfrared:
      return "IR";
    case kLinkUsb:
      return "USB";
    case kLinkBluetooth:
      return "Bluetooth";
    case kLinkDrive:
      return "Drive";
    default:
      return "";
  }
}

// Lowercases the text byte by byte; the cast to unsigned char keeps std::tolower defined for bytes
// above 127.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

// Takes the first identity that is set, so a device keeps its key when it comes back under another
// table index. Example: ComPort 4 gives "4|" followed by the LinkFlags in decimal, whatever its
// IMEI is. Two entries on one port with different flags therefore get different keys.
std::string SelectionKeyOf(const PhoneEntry& e) {
  std::string id;
  if (e.ComPort != 0) {
    id = std::to_string(e.ComPort);
  } else if (!e.BdAddress.empty()) {
    id = e.BdAddress;
  } else if (!e.IMEI.empty()) {
    id = e.IMEI;
  } else {
    id = e.Manufacturer + e.Model;
  }
  return id + "|" + std::to_string(e.LinkFlags);
}

// States 1 and 2 get their fixed texts. A state at or above kFailed, or a negative one, gets the
// error word with its number, e.g. "Error (3)". State 0, and any value between kAnswered and
// kFailed, gives an empty cell.
std::string TestCellText(int32_t state, const PhonesListOptions& options) {
  if (state == static_cast<int32_t>(TestState::kPending)) return options.testing_text;
  if (state == static_cast<int32_t>(TestState::kAnswered)) return options.answered_text;
  if (state >= static_cast<int32_t>(TestState::kFailed) || state < 0) {
    return options.error_text + " (" + std::to_string(state) + ")";
  }
  return "";
}

std::vector<PhoneRow> BuildPhoneRows(const PhoneTable& table, const PhonesListOptions& options) {
  std::vector<PhoneRow> rows;
  // This is the icon an unknown-kind entry gets when no row was listed before it. Skipped entries
  // never change previous.
  DeviceIcon previous = DeviceIcon::kInfraredClassic;
  for (int32_t i = 0; i < table.size(); ++i) {
    const PhoneEntry& e = table.at(i);
    if (e.Manufacturer.empty()) continue;
    DeviceIcon icon = previous;
    if (!IconOf(e, options, previous, &icon)) continue;
    previous = icon;
    PhoneRow row;
    // The key holds the table index, not the row position, so the keys of listed rows have gaps
    // wherever entries were skipped.
    row.key = "_" + std::to_string(i);
    row.index = i;
    row.icon = icon;
    row.selection_key = SelectionKeyOf(e);
    const int32_t state = static_cast<int32_t>(e.RequestState);
    row.has_test_state = state != 0;
    row.has_name = !e.DeviceName.empty();
    auto cell = [&row](PhonesColumn c) -> std::string& {
      return row.cells[static_cast<size_t>(c)];
    };
    // The cell is four spaces followed by the icon number, e.g. "    1" for a USB device.
    cell(PhonesColumn::kIcon) = "    " + std::to_string(static_cast<int32_t>(icon));
    cell(PhonesColumn::kTest) = TestCellText(state, options);
    cell(PhonesColumn::kManufacturer) = e.Manufacturer;
    cell(PhonesColumn::kModel) = e.Model;
    cell(PhonesColumn::kName) = e.DeviceName;
    // Details cells stay empty outside details view. The baud rate is shown only when its text
    // starts with a positive number, so "0" or a non-number leaves the cell empty.
    if (options.details) {
      cell(PhonesColumn::kPort) =
          e.ComPort != 0 ? "COM" + std::to_string(e.ComPort) : KindWord(e.LinkFlags);
      cell(PhonesColumn::kIdentity) = !e.IMEI.empty() ? e.IMEI : e.BdAddress;
      if (std::atoi(e.BaudRate.c_str()) > 0) cell(PhonesColumn::kBaudRate) = e.BaudRate;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::array<int32_t, kPhonesColumnCount> ColumnWidths(bool details, bool any_test_state,
                                                     bool name_column_shown) {
  // The array is value-initialised, so the three details columns stay 0 wide outside details view.
  // The model column is the manufacturer width plus an extra: 1300 + 100 = 1400 normally and 1000
  // + 400 = 1400 in details view.
  std::array<int32_t, kPhonesColumnCount> widths{};
  const int32_t manufacturer = details ? kManufacturerWidthDetails : kManufacturerWidthNormal;
  widths[static_cast<size_t>(PhonesColumn::kIcon)] = kIconColumnWidth;
  widths[static_cast<size_t>(PhonesColumn::kTest)] = any_test_state ? kTestColumnWidth : 0;
  widths[static_cast<size_t>(PhonesColumn::kManufacturer)] = manufacturer;
  widths[static_cast<size_t>(PhonesColumn::kModel)] =
      manufacturer + (details ? kModelExtraDetails : kModelExtraNormal);
  widths[static_cast<size_t>(PhonesColumn::kName)] = name_column_shown ? kNameColumnWidth : 0;
  if (details) {
    widths[static_cast<size_t>(PhonesColumn::kPort)] = kPortColumnWidth;
    widths[static_cast<size_t>(PhonesColumn::kIdentity)] = kIdentityColumnWidth;
    widths[static_cast<size_t>(PhonesColumn::kBaudRate)] = kBaudRateColumnWidth;
  }
  return widths;
}

void SortPhoneRows(std::vector<PhoneRow>& rows, PhonesColumn column, bool descending) {
  const auto c = static_cast<size_t>(column);
  // Both cells are lowercased again on every comparison. stable_sort keeps rows with equal text in
  // their previous order, which right after BuildPhoneRows is table order.
  std::stable_sort(rows.begin(), rows.end(), [c, descending](const PhoneRow& a, const PhoneRow& b) {
    const std::string fa = Folded(a.cells[c]);
    const std::string fb = Folded(b.cells[c]);
    return descending ? fb < fa : fa < fb;
  });
}

}  // namespace conman
