/*
 * Implements the request ring. Store writes at the write index and stamps each entry with the time
 * and the next serial. The drop and retype calls act on the read index, and the serial checks let
 * a caller that holds a copy of the head act only while that entry is still there. Pending works
 * out the count from the two indices and the head slot's cmd.
 */
#include "commserver/command_queue.h"

#include <utility>

namespace commx {

bool CommandQueue::Store(const QueueEntry& entry, double now) {
  // Overwriting the oldest pending entry: the next oldest becomes the head.
  const bool overwrites_head = write_ == read_ && slots_[write_].cmd != 0;
  slots_[write_] = entry;
  slots_[write_].time = now;
  slots_[write_].serial = next_serial_++;
  write_ = Next(write_);
  if (overwrites_head) read_ = write_;
  // Equal indices after advancing mean the ring is full: from empty, 51 stores bring write back to
  // 0, the read index.
  return write_ == read_;
}

void CommandQueue::DropHead() {
  slots_[read_] = QueueEntry{};
  read_ = Next(read_);
}

void CommandQueue::DropHeadIf(uint64_t serial) {
  if (HeadPending() && slots_[read_].serial == serial) DropHead();
}

void CommandQueue::RetypeHeadIf(uint64_t serial, uint32_t cmd) {
  if (HeadPending() && slots_[read_].serial == serial) slots_[read_].cmd = cmd;
}

int CommandQueue::Pending() const {
  if (slots_[read_].cmd == 0) return 0;
  // Equal indices with a pending head mean all 51 slots are pending. Otherwise, with read 48 and
  // write 3, (3-48+51)%51 gives 6: slots 48 to 50 and 0 to 2.
  return write_ == read_ ? kSlots : (write_ - read_ + kSlots) % kSlots;
}

int CommandQueue::DropRequestsOf(int32_t hwnd) {
  const int pending = Pending();
  int kept = 0;
  // Moves each kept entry down towards the read index in the same order; the slots left behind are
  // freed below.
  for (int n = 0, from = read_, to = read_; n < pending; ++n, from = Next(from)) {
    if (slots_[from].hwnd == hwnd) continue;
    if (to != from) slots_[to] = std::move(slots_[from]);
    to = Next(to);
    ++kept;
  }
  // Free the slots behind the kept ones; the writer continues there.
  int at = read_;
  for (int n = 0; n < kept; ++n) at = Next(at);
  for (int n = kept; n < pending; ++n, at = Next(at)) slots_[at] = QueueEntry{};
  write_ = read_;
  for (int n = 0; n < kept; ++n) write_ = Next(write_);
  return pending - kept;
}

int CommandQueue::Clear() {
  const int pending = Pending();
  for (QueueEntry& slot : slots_) slot = QueueEntry{};
  write_ = read_;
  return pending;
}

}  // namespace commx
