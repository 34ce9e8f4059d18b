/*
 * Keeps the rows of attached client windows. Add reuses the first free row (window 0) or appends
 * one, and Free blanks a row but shrinks the array only when that row is last. Lookups search from
 * the end. OutputOf opens a row's output channel on first use and keeps it in the row until the
 * row is blanked.
 */
#include "conman/attached_apps.h"

#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "conman/phone_entry.h"

namespace conman {

int32_t AttachedApps::Add(platform::HWND client, const std::string& name) {
  int32_t index = -1;
  for (int32_t i = 0; i < size(); ++i) {
    if (rows_[static_cast<size_t>(i)].ClientWindow == 0) {
      index = i;
      break;
    }
  }
  if (index < 0) {
    rows_.emplace_back();
    index = size() - 1;
  }
  AttachedApp& row = at(index);
  // Resets the whole row, so a reused row keeps no Port, EntryIndex or Output from its previous
  // client.
  row = AttachedApp();
  row.ClientWindow = client;
  row.Name = name;
  return index;
}

void AttachedApps::Free(int32_t index) {
  if (index < 0 || index >= size()) return;
  at(index) = AttachedApp();  // releases the output mapping
  // Only the last row leaves the array, so the indices of the other rows stay valid; a freed row
  // in the middle stays as a free row for Add.
  if (index == size() - 1) rows_.pop_back();
}

int32_t AttachedApps::GetAttachedAppIndex(platform::HWND client) const {
  if (client == 0) return -1;
  // Searching from the end gives the last row of a window that attached more than once.
  for (int32_t i = size() - 1; i >= 0; --i) {
    if (rows_[static_cast<size_t>(i)].ClientWindow == client) return i;
  }
  return -1;
}

bool AttachedApps::AnyAlive() const {
  for (const AttachedApp& row : rows_) {
    if (row.ClientWindow != 0 && !WindowGone(row.ClientWindow)) return true;
  }
  return false;
}

common::cMemMappedFile* AttachedApps::OutputOf(int32_t index) {
  if (index < 0 || index >= size()) return nullptr;
  AttachedApp& row = at(index);
  if (row.ClientWindow == 0) return nullptr;
  if (!row.Output) {
    row.Output = ovcomm::OpenMessageChannel(ovcomm::ClientOutChannel(row.ClientWindow));
    // A result of -4 drops the channel and gives nullptr, so a later call tries to open it again.
    if (row.Output->CreateFile() == -4) {
      row.Output.reset();
      return nullptr;
    }
  }
  return row.Output.get();
}

}  // namespace conman
