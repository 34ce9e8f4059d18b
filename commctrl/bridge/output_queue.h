// Bytes that wait for a program to read them, in the pieces they were made
// in (an echo, an answer). Bounded: when more than kMaxPendingOutput bytes
// wait, the oldest pieces are dropped whole, so that a program that never
// reads costs a fixed amount of memory; the newest piece is always kept
// whole (one answer may be larger than the bound).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace bridge {

constexpr size_t kMaxPendingOutput = 256 * 1024;

class OutputQueue {
 public:
  explicit OutputQueue(size_t max_bytes = kMaxPendingOutput) : max_bytes_(max_bytes) {}

  void Push(std::string bytes);
  // What to write next (empty when nothing waits).
  std::string_view Next() const;
  // The first `max` waiting pieces, the written part of the first left
  // out, for one gathered write; returns how many were filled in.
  size_t Peek(std::string_view* pieces, size_t max) const;
  // `n` bytes of Next() were written.
  void Consume(size_t n);
  void Clear();

  bool empty() const { return pieces_.empty(); }
  size_t bytes() const { return bytes_; }
  // Bytes dropped unread since the start.
  uint64_t dropped_bytes() const { return dropped_bytes_; }

 private:
  size_t max_bytes_;
  std::deque<std::string> pieces_;
  size_t written_ = 0;  // of the first piece
  size_t bytes_ = 0;    // waiting, the written part of the first piece excluded
  uint64_t dropped_bytes_ = 0;
};

}  // namespace bridge
