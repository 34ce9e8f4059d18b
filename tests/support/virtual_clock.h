// The process's virtual clock for one scope: installed on construction, the
// real clock (and a zero grace) back on destruction, also when the test
// fails half-way.
#pragma once

#include <chrono>
#include <cstdint>

namespace fltest {

class ScopedVirtualClock {
 public:
  // Starts the virtual clock at `start` (tick count 0). `grace_ms`: see
  // platform::SetVirtualClockGrace, for tests that wait for other processes.
  explicit ScopedVirtualClock(
      std::chrono::system_clock::time_point start = std::chrono::system_clock::now(),
      int64_t grace_ms = 0);
  ~ScopedVirtualClock();
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
};

// A local date and time (month 1-12), for clocks that start at a chosen
// moment such as 23:59:50.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second);
// Today at the given local time.
std::chrono::system_clock::time_point TodayAt(int hour, int minute, int second);

}  // namespace fltest
