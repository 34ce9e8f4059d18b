/*
 * Parses pipe-separated device lines and keeps a phone picker made of three parts. rows_ holds one
 * PhoneRow per phone seen, and shown code never removes one. items_ holds the combo entries, each
 * keyed "_" + row index, and selected_ indexes into items_. UpdateFromList merges a CRLF-separated
 * list: each accepted line is matched to an existing row or appended, given a new item or has its
 * item retitled, and then the selection is adjusted. combo_ mirrors the selected item or the
 * placeholder; CopySelectedToCombo and RemovePhone call on_combo_pick, so a caller can detach it
 * to change the selection silently.
 */
#include "keytap/phone_list.h"

#include <cstdlib>

namespace keytap {

namespace {

// n separators give n + 1 parts; empty text gives one empty part, and adjacent separators give
// empty parts.
std::vector<std::string> Split(const std::string& text, const std::string& sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
    parts.push_back(text.substr(from, at - from));
    from = at + sep.size();
  }
  parts.push_back(text.substr(from));
  return parts;
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// atol reads leading digits only: "12ab" gives 12 and "x" gives 0.
int32_t ToInt(const std::string& s) { return static_cast<int32_t>(std::atol(Trim(s).c_str())); }

// "COM5" gives 5; a name shorter than four characters or with another prefix gives 0.
int32_t PortOf(const std::string& name) {
  const std::string t = Trim(name);
  if (t.size() < 4 || t.compare(0, 3, "COM") != 0) return 0;
  return ToInt(t.substr(3));
}

// An entry counts as parenthesised when it starts with '(' or '.'.
bool InParentheses(const std::string& s) { return !s.empty() && (s[0] == '(' || s[0] == '.'); }

}  // namespace

// A missing field reads as empty, so "A|B" gives count 2 with an empty model and id. The field at
// index 5 is not read.
DeviceFields ParseDeviceString(const std::string& line) {
  const std::vector<std::string> f = Split(line, "|");
  DeviceFields d;
  d.count = f.size();
  auto at = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
  d.port_name = at(0);
  d.port = PortOf(d.port_name);
  d.manufacturer = at(1);
  d.model = at(2);
  d.id = at(3);
  d.flags = ToInt(at(4));
  d.phone_type = ToInt(at(6));
  return d;
}

// The in-range-only flag wins over the link kind, which is read from the low byte. An unknown kind
// keeps `previous`, and infrared depends on win_version being 6 or more.
int32_t LinkKindPicture(int32_t flags, int32_t previous, float win_version) {
  if (flags & kFlagInRangeOnly) return 7;
  switch (flags & 0xFF) {
    case kLinkSerial:
      return 6;
    case kLinkInfrared:
      return win_version < 6 ? 0 : 5;
    case kLinkUsb:
      return (flags & kFlagNoPort) ? 4 : 1;
    case kLinkBluetooth:
      return (flags & kFlagNotPaired) ? 8 : 2;
    default:
      return previous;
  }
}

bool PhoneUsable(int32_t flags, const std::string& id) {
  // A phone is usable only when no not-usable flag is set and it has an id.
  return (flags & kFlagsNotUsable) == 0 && !id.empty();
}

PhonePicker::PhonePicker(std::string placeholder) : placeholder_(std::move(placeholder)) {
  ShowPlaceholder();
}

void PhonePicker::ShowPlaceholder() { combo_ = {placeholder_, true, -1}; }

int32_t PhonePicker::RowOfKey(const std::string& key) {
  // "_3" gives 3; a key without the leading underscore gives -1.
  if (key.size() < 2 || key[0] != '_') return -1;
  return ToInt(key.substr(1));
}

const PhoneRow* PhonePicker::SelectedRow() const {
  // Null when nothing is selected or the item's key names no existing row.
  if (!selected_) return nullptr;
  const int32_t row = RowOfKey(items_[*selected_].key);
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
  return &rows_[static_cast<size_t>(row)];
}

std::string PhonePicker::SelectedText() const {
  return selected_ ? items_[*selected_].text : std::string();
}

// The first pass matches by id (against Id or Address), or by the same name, bare or
// parenthesised, together with the same positive port or the same flags. The second pass matches
// by the same positive port and phone type. Gives -1 when nothing matches.
int32_t PhonePicker::FindRow(const DeviceFields& f, const std::string& name) const {
  for (size_t r = 0; r < rows_.size(); ++r) {
    const PhoneRow& row = rows_[r];
    if (!f.id.empty() && (f.id == row.Id || f.id == row.Address)) return static_cast<int32_t>(r);
    const bool same_name = row.DisplayName == name || row.DisplayName == "(" + name + ")";
    if (same_name && ((f.port > 0 && f.port == row.Port) || f.flags == row.Flags)) {
      return static_cast<int32_t>(r);
    }
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].Port > 0 && rows_[r].Port == f.port && rows_[r].PhoneType == f.phone_type) {
      return static_cast<int32_t>(r);
    }
  }
  return -1;
}

std::optional<size_t> PhonePicker::ItemOfRow(int32_t row) const {
  const std::string key = "_" + std::to_string(row);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].key == key) return i;
  }
  return std::nullopt;
}

size_t PhonePicker::InsertPosition(bool usable) const {
  // A usable phone goes under the parenthesised ones at the top, so that the
  // phones ready to use stay together.
  size_t pos = 0;
  if (usable) {
    while (pos < items_.size() && InParentheses(items_[pos].text)) ++pos;
  }
  return pos;
}

int32_t PhonePicker::ItemFlags(size_t position) const {
  const int32_t row = RowOfKey(items_[position].key);
  // Items without a row key count as having no flags.
  return row < 0 ? 0 : rows_[static_cast<size_t>(row)].Flags;
}

bool PhonePicker::ItemUsable(size_t position) const {
  const int32_t row = RowOfKey(items_[position].key);
  if (row < 0) return false;
  const PhoneRow& r = rows_[static_cast<size_t>(row)];
  // The Bluetooth address is preferred over the id when the usability check needs an id.
  return PhoneUsable(r.Flags, r.Address.empty() ? r.Id : r.Address);
}

void PhonePicker::UpdateFromList(const std::string& list) {
  std::optional<size_t> newest;
  for (const std::string& line : Split(list, "\r\n")) {
    if (Trim(line).empty()) continue;
    const DeviceFields f = ParseDeviceString(line);
    // Lines with both maker and model blank are skipped.
    if (Trim(f.manufacturer).empty() && Trim(f.model).empty()) continue;
    if (f.manufacturer.find("Sony Ericsson") == std::string::npos &&
        f.phone_type != kPhoneTypeSonyEricsson) {
      continue;
    }
    const std::string name = f.manufacturer + " " + f.model;
    int32_t row = FindRow(f, name);
    if (row < 0) {
      rows_.emplace_back();
      row = static_cast<int32_t>(rows_.size() - 1);
    }
    PhoneRow& r = rows_[static_cast<size_t>(row)];
    r.DisplayName = name;
    // A 12-character id is kept as the address, and any other as Id; a line only overwrites the
    // one it carries.
    if (f.id.size() == 12) {
      r.Address = f.id;
    } else {
      r.Id = f.id;
    }
    r.PhoneType = f.phone_type;
    r.Port = f.port;
    r.Flags = f.flags;
    const bool usable = PhoneUsable(r.Flags, f.id);
    if (!usable) r.DisplayName = "(" + r.DisplayName + ")";

    // The first accepted phone replaces the lone placeholder item.
    if (items_.size() == 1 && items_[0].text == placeholder_) {
      items_.clear();
      selected_.reset();
    }
    if (const std::optional<size_t> item = ItemOfRow(row)) {
      items_[*item].text = r.DisplayName;
    } else {
      // last_picture_ carries from one item to the next, so an unknown link kind reuses the
      // previous picture; the item stores that picture plus 1.
      last_picture_ = LinkKindPicture(r.Flags, last_picture_, win_version);
      const size_t pos = InsertPosition(usable);
      items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos),
                    {"_" + std::to_string(row), r.DisplayName, last_picture_ + 1});
      // An insert at or above the selection shifts it down by one to keep the same phone selected.
      if (selected_ && *selected_ >= pos) ++*selected_;
      newest = pos;
    }
    if (selected_) CopySelectedToCombo();
  }
  if (!selected_ && !items_.empty()) {
    SelectItem(0);
  }
  // When the selected phone is unusable, the first usable item is looked at; the selection moves
  // to it only if it was the last item inserted by this update.
  if (selected_ && !ItemUsable(*selected_)) {
    for (size_t i = 0; i < items_.size(); ++i) {
      if (!ItemUsable(i)) continue;
      if (newest && i == *newest) SelectItem(i);
      break;
    }
  }
  // Likewise, a selection flagged in-range-only or no-port moves only to a newly inserted phone
  // that is unpaired but has a port.
  if (selected_ && (ItemFlags(*selected_) & (kFlagInRangeOnly | kFlagNoPort))) {
    for (size_t i = 0; i < items_.size(); ++i) {
      const int32_t fl = ItemFlags(i);
      if ((fl & kFlagNotPaired) && !(fl & (kFlagInRangeOnly | kFlagNoPort))) {
        if (newest && i == *newest) SelectItem(i);
        break;
      }
    }
  }
  // Refreshes a combo still showing the placeholder although items now exist.
  if (!items_.empty() && ShowsPlaceholder()) CopySelectedToCombo();
}

void PhonePicker::RemovePhone(const std::string& device) {
  const DeviceFields f = ParseDeviceString(device);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const PhoneRow& row = rows_[r];
    // A row matches by id and by the same flags or the same positive port. Only its item is
    // erased; the row stays, so the same phone can return to its old row.
    const bool same_id = row.Id == f.id || row.Address == f.id;
    const bool same_link = row.Flags == f.flags || (row.Port > 0 && row.Port == f.port);
    if (!same_id || !same_link) continue;
    if (const std::optional<size_t> item = ItemOfRow(static_cast<int32_t>(r))) {
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*item));
      if (selected_ && *selected_ == *item) {
        selected_.reset();
      } else if (selected_ && *selected_ > *item) {
        --*selected_;
      }
      if (items_.empty()) ShowPlaceholder();
    }
  }
  // The index is -1 only while the placeholder shows after ShowPlaceholder, so removing the last
  // phone sets it to 0 and notifies on_combo_pick.
  if (combo_.index < 0) {
    combo_.index = 0;
    if (on_combo_pick) on_combo_pick();
  }
}

bool PhonePicker::SelectByPort(int32_t port) {
  // Picks the first item whose row has this port and returns false when none has it.
  for (size_t i = 0; i < items_.size(); ++i) {
    const int32_t row = RowOfKey(items_[i].key);
    if (row >= 0 && rows_[static_cast<size_t>(row)].Port == port) {
      SelectItem(i);
      return true;
    }
  }
  return false;
}

void PhonePicker::SelectItem(size_t position) {
  if (position >= items_.size()) return;
  selected_ = position;
  CopySelectedToCombo();
}

void PhonePicker::SelectItemQuietly(size_t position) {
  // Changes the selection without touching combo_ or calling on_combo_pick.
  if (position < items_.size()) selected_ = position;
}

void PhonePicker::CopySelectedToCombo() {
  if (!selected_) return;
  // Shows the item's text with index 0, which marks it as not the placeholder, then notifies.
  combo_ = {items_[*selected_].text, false, 0};
  if (on_combo_pick) on_combo_pick();
}

}  // namespace keytap
