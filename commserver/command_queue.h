// The ring of requests waiting for a port: 51 slots, a read and a write
// index. Requests are stored in arrival order and served one at a time from
// the read index; a slot whose cmd is 0 is free.
//
// The ring never refuses a request: when it is full (the caller logs
// "Queue to small!!!" when Store says so), the next store overwrites the
// oldest pending request and the read index moves on to the next oldest.
// Without that step the reader would drain the ring, stop at the slot it
// started from and wait there, while new requests land elsewhere, until the
// writer came round again: every client's requests would go unanswered.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace commx {

struct QueueEntry {
  double time = 0;      // seconds on the monotonic clock when stored
  uint32_t cmd = 0;     // message number of the request; 0 = free slot
  int32_t hwnd = 0;     // requester, where the confirmation goes
  std::string text;     // the command of 1382/1383, else empty
  int32_t param = 0;    // the request's lParam
  uint64_t serial = 0;  // given by Store, unique within the ring's life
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
  // Drops the head only if it is still the entry with this serial: a run
  // that executed a copy of the head must not drop a request that replaced
  // it meanwhile (a full ring overwrites the oldest entry).
  void DropHeadIf(uint64_t serial);
  // Gives the head a new cmd, if it is still the entry with this serial: a
  // send-and-receive whose send went out continues as a receive wherever it
  // is tried next, so that no later attempt sends the command again.
  void RetypeHeadIf(uint64_t serial, uint32_t cmd);
  // Removes every pending request of `hwnd` (a requester whose window is
  // gone), keeping the others in their order; returns how many went. A run
  // executing a copy of a removed head finds its serial gone and drops
  // nothing else.
  int DropRequestsOf(int32_t hwnd);
  // Removes every pending request (their window is gone); returns how
  // many went. As above, a run executing a copy of a removed head drops
  // nothing.
  int Clear();
  // Requests waiting, the head included.
  int Pending() const;

  int ReadIndex() const { return read_; }
  int WriteIndex() const { return write_; }
  const QueueEntry& Slot(int i) const { return slots_[i]; }

 private:
  static int Next(int i) { return i + 1 >= kSlots ? 0 : i + 1; }

  std::array<QueueEntry, kSlots> slots_{};
  int read_ = 0;
  int write_ = 0;
  uint64_t next_serial_ = 1;
};

}  // namespace commx
