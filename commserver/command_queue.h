// The ring of requests waiting for a port: 51 slots, a read and a write
// index. Requests are stored in arrival order and served one at a time from
// the read index; a slot whose cmd is 0 is free.
//
// The ring never refuses a request: when the writer comes round to the
// reader, the next store overwrites the oldest pending request (the caller
// logs "Queue to small!!!" when Store says the ring is full).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace commx {

struct QueueEntry {
  double time = 0;    // seconds since midnight when stored
  uint32_t cmd = 0;   // message number of the request; 0 = free slot
  int32_t hwnd = 0;   // requester, where the confirmation goes
  std::string text;   // the command of 1382/1383, else empty
  int32_t param = 0;  // the request's lParam
};

class CommandQueue {
 public:
  static constexpr int kSlots = 51;

  // Stores the entry at the write index with time `now` and advances the
  // index. True when the write index has now caught up with the read index.
  bool Store(const QueueEntry& entry, double now);

  bool HeadPending() const { return slots_[read_].cmd != 0; }
  QueueEntry& Head() { return slots_[read_]; }
  // Frees the head slot and moves the read index on (50 wraps to 0).
  void DropHead();

  int ReadIndex() const { return read_; }
  int WriteIndex() const { return write_; }
  const QueueEntry& Slot(int i) const { return slots_[i]; }

 private:
  static int Next(int i) { return i + 1 >= kSlots ? 0 : i + 1; }

  std::array<QueueEntry, kSlots> slots_{};
  int read_ = 0;
  int write_ = 0;
};

}  // namespace commx
