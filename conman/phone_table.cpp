/*
 * Hands out and looks up rows of the phone table by linear scans from the low end, so every lookup
 * answers the lowest matching index.
 */
#include "conman/phone_table.h"

namespace conman {

int32_t PhoneTable::Allocate() {
  for (int32_t i = 0; i < size(); ++i) {
    // With rows 0 and 2 busy and row 1 free, this returns 1; with all 3 rows busy, a row is
    // appended and 3 returned.
    if (rows_[static_cast<size_t>(i)].IsFree()) return i;
  }
  rows_.emplace_back();
  return size() - 1;
}

void PhoneTable::Clear(int32_t index) {
  if (valid(index)) at(index).Clear();
}

int32_t PhoneTable::GetPortIndex(int32_t port) const {
  return FindFirst([port](const PhoneEntry& e) { return e.ComPort == port; });
}

int32_t PhoneTable::FindByPortWindow(platform::HWND window) const {
  // A window of 0 would match every free row, so it is refused up front.
  if (window == 0) return -1;
  return FindFirst([window](const PhoneEntry& e) { return e.PortWindow == window; });
}

int32_t PhoneTable::FindFirst(const std::function<bool(const PhoneEntry&)>& match,
                              int32_t from) const {
  // A negative start is read as 0.
  for (int32_t i = from < 0 ? 0 : from; i < size(); ++i) {
    if (match(rows_[static_cast<size_t>(i)])) return i;
  }
  return -1;
}

}  // namespace conman
