#include "commserver/command_queue.h"

namespace commx {

bool CommandQueue::Store(const QueueEntry& entry, double now) {
  slots_[write_] = entry;
  slots_[write_].time = now;
  write_ = Next(write_);
  return write_ == read_;
}

void CommandQueue::DropHead() {
  slots_[read_] = QueueEntry{};
  read_ = Next(read_);
}

}  // namespace commx
