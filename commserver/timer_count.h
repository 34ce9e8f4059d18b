// A count kept with a window's timer and shown as the timer's Tag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/event_loop.h"

namespace commx {

// A count kept with a timer: the integer the ticks read and write, shown as
// the timer's Tag text (empty when there is none), which is what the log and
// the labels show. The Tag is written only through its count.
class TimerCount {
 public:
  explicit TimerCount(platform::FormTimer& timer) : timer_(&timer) {}
  bool IsSet() const { return value_.has_value(); }
  // The count; 0 when none is set.
  int32_t Value() const { return value_.value_or(0); }
  void Set(int32_t n) {
    value_ = n;
    timer_->Tag = std::to_string(n);
  }
  void Clear() {
    value_.reset();
    timer_->Tag.clear();
  }

 private:
  platform::FormTimer* timer_;
  std::optional<int32_t> value_;
};

}  // namespace commx
