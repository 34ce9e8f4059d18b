#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/event_loop.h"

namespace fltest {

ScopedVirtualClock::ScopedVirtualClock(std::chrono::system_clock::time_point start,
                                       int64_t grace_ms) {
  // The clock keeps one state per process: a second scope inside the first
  // would hand the outer one the real clock when it ends.
  if (platform::IsVirtualClock()) ADD_FAILURE() << "the virtual clock is installed already";
  platform::UseVirtualClock(start);
  platform::SetVirtualClockGrace(grace_ms);
}

ScopedVirtualClock::~ScopedVirtualClock() {
  platform::SetVirtualClockGrace(0);
  platform::UseRealClock();
}

std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::chrono::system_clock::time_point TodayAt(int hour, int minute, int second) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, hour, minute, second);
}

}  // namespace fltest
