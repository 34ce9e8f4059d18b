// The client programs attached to the manager: one row per attachment.
//
// A free row (client window 0) is reused by the next attachment; only the
// last row is removed from the array when it is freed. One window may
// attach more than once and then holds several rows (and receives every
// indication once per row).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "platform/window.h"

namespace conman {

struct AttachedApp {
  platform::HWND ClientWindow = 0;  // 0 = free row
  std::string Name;
  int32_t Port = 0;         // COM port last opened for this client
  int32_t EntryIndex = -1;  // its PhoneEntry
  // "ovCommX_Out" + client window, made the first time the manager has
  // something to send; released at detach.
  std::unique_ptr<common::cMemMappedFile> Output;
};

class AttachedApps {
 public:
  int32_t size() const { return static_cast<int32_t>(rows_.size()); }
  AttachedApp& at(int32_t index) { return rows_.at(static_cast<size_t>(index)); }
  const AttachedApp& at(int32_t index) const { return rows_.at(static_cast<size_t>(index)); }

  // Takes the first free row or appends one; returns its index.
  int32_t Add(platform::HWND client, const std::string& name);
  // Empties the row (its mapping released); the last row leaves the array.
  void Free(int32_t index);
  // The last row holding `client`, or -1 (GetAttachedAppIndex).
  int32_t GetAttachedAppIndex(platform::HWND client) const;
  // Whether any row holds a window that still exists.
  bool AnyAlive() const;
  // The row's output mapping, opened through the family's channel code the
  // first time; nullptr when it cannot be had.
  common::cMemMappedFile* OutputOf(int32_t index);

 private:
  std::vector<AttachedApp> rows_;
};

}  // namespace conman
