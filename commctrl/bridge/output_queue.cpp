/*
 * Keeps pending bytes as pieces plus an offset into the first, so a short write leaves the rest in
 * place.
 */
#include "commctrl/bridge/output_queue.h"

namespace bridge {

void OutputQueue::Push(std::string bytes) {
  if (bytes.empty()) return;
  bytes_ += bytes.size();
  pieces_.push_back(std::move(bytes));
  // Never drops the newest piece, and a partly written front piece counts only its unwritten part:
  // with a bound of 10, 4 of 10 bytes written and 8 pushed, 6 are dropped and 8 kept.
  while (bytes_ > max_bytes_ && pieces_.size() > 1) {
    const size_t left = pieces_.front().size() - written_;
    dropped_bytes_ += left;
    bytes_ -= left;
    pieces_.pop_front();
    written_ = 0;
  }
}

std::string_view OutputQueue::Next() const {
  if (pieces_.empty()) return {};
  return std::string_view(pieces_.front()).substr(written_);
}

size_t OutputQueue::Peek(std::string_view* pieces, size_t max) const {
  size_t n = 0;
  for (; n < max && n < pieces_.size(); ++n) pieces[n] = pieces_[n];
  if (n > 0) pieces[0] = pieces[0].substr(written_);
  return n;
}

void OutputQueue::Consume(size_t n) {
  // Crosses piece boundaries, so the byte count of one gathered write from Peek is consumed in one
  // call.
  while (n > 0 && !pieces_.empty()) {
    const size_t left = pieces_.front().size() - written_;
    const size_t take = n < left ? n : left;
    written_ += take;
    bytes_ -= take;
    n -= take;
    if (written_ == pieces_.front().size()) {
      pieces_.pop_front();
      written_ = 0;
    }
  }
}

void OutputQueue::Clear() {
  pieces_.clear();
  written_ = 0;
  bytes_ = 0;
}

}  // namespace bridge
