// The manager's phone table: a growable array of PhoneEntry rows indexed
// from 0. Rows are never removed: a cleared row is free and is reused by
// the next allocation, and the table grows by one at its end only when no
// row is free.
//
// Handlers may run nested inside pumps and change the table meanwhile, so
// callers hold indices, never references, across a pump.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "conman/phone_entry.h"

namespace conman {

class PhoneTable {
 public:
  int32_t size() const { return static_cast<int32_t>(rows_.size()); }
  bool valid(int32_t index) const { return index >= 0 && index < size(); }
  // The row at a valid index.
  PhoneEntry& at(int32_t index) { return rows_.at(static_cast<size_t>(index)); }
  const PhoneEntry& at(int32_t index) const { return rows_.at(static_cast<size_t>(index)); }

  // The first free row, or a new row at the end; returns its index.
  int32_t Allocate();
  void Clear(int32_t index);

  // Index of the first row with this ComPort, or -1 (GetPortIndex).
  int32_t GetPortIndex(int32_t port) const;
  // Index of the first row whose PortWindow is `window`, or -1.
  int32_t FindByPortWindow(platform::HWND window) const;
  // Index of the first row for which `match` holds, from `from` on; -1.
  int32_t FindFirst(const std::function<bool(const PhoneEntry&)>& match, int32_t from = 0) const;

 private:
  std::vector<PhoneEntry> rows_;
};

}  // namespace conman
