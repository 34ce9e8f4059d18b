// The process clock: the real clocks of the system, or a virtual clock that
// only moves when told to (tests).
#include <time.h>

#include <cerrno>

#include "platform/event_loop.h"
#include "platform/event_loop_internal.h"

namespace platform {
namespace {

// Process-wide state of the virtual clock: while `on`, `ms` is the tick count since the switch and
// `start` the wall time that tick 0 stands for.
struct VirtualClock {
  bool on = false;
  int64_t ms = 0;  // tick count
  std::chrono::system_clock::time_point start;
};

VirtualClock& vclock() {
  static VirtualClock c;
  return c;
}

// Splits the time into whole seconds for localtime_r and the microseconds left over, so
// 13:05:07.250 local gives 47107.25; near the end of the day a float keeps about a hundredth of a
// second.
float SecondsSinceMidnightOf(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto since_epoch = tp.time_since_epoch();
  const time_t secs = static_cast<time_t>(duration_cast<seconds>(since_epoch).count());
  const auto frac = duration_cast<microseconds>(since_epoch - seconds(secs)).count();
  tm local{};
  localtime_r(&secs, &local);
  const double s = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + frac / 1e6;
  return static_cast<float>(s);
}

}  // namespace

int64_t TickCount() {
  if (vclock().on) return vclock().ms;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 12 s and 345678901 ns give 12345 ms; the nanoseconds are truncated.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::chrono::system_clock::time_point Now() {
  if (vclock().on) return vclock().start + std::chrono::milliseconds(vclock().ms);
  return std::chrono::system_clock::now();
}

float SecondsSinceMidnight() { return SecondsSinceMidnightOf(Now()); }

void UseVirtualClock(std::chrono::system_clock::time_point start) {
  // Resets the tick count to 0 and makes every enabled timer wait a full interval anew, since due
  // times taken on the old clock mean nothing on the new one.
  vclock() = VirtualClock{true, 0, start};
  loop_internal::RestartTimers();
}

void UseRealClock() {
  if (!vclock().on) return;
  vclock() = VirtualClock{};
  loop_internal::RestartTimers();
}

bool IsVirtualClock() { return vclock().on; }

void AdvanceVirtualClock(int64_t ms) {
  if (vclock().on && ms > 0) vclock().ms += ms;
}

void Sleep(int64_t ms) {
  if (ms <= 0) return;
  if (vclock().on) {
    vclock().ms += ms;
    return;
  }
  // 1500 ms becomes 1 s and 500000000 ns; an interrupted nanosleep resumes with the remainder it
  // reported.
  timespec req{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // namespace platform
