#include "commserver/command_queue.h"

namespace commx {

bool CommandQueue::Store(const QueueEntry& entry, double now) {
  // Overwriting the oldest pending entry: the next oldest becomes the head.
  const bool overwrites_head = write_ == read_ && slots_[write_].cmd != 0;
  slots_[write_] = entry;
  slots_[write_].time = now;
  slots_[write_].serial = next_serial_++;
  write_ = Next(write_);
  if (overwrites_head) read_ = write_;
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

}  // namespace commx
