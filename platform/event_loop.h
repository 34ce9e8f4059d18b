// The event loop of a process, its timers and its clock.
//
// Every program runs one thread. Work happens in window procedures and timer
// ticks, dispatched by the loop. Long operations call Pump() to let pending
// messages and due timers run meanwhile, so handlers nest: Pump() is
// re-entrant, but a timer's tick never starts while the previous tick of the
// same timer still runs (it is simply deferred until that tick returns).
//
// The clock is real by default. Tests switch the process to a virtual clock
// that stands still until the loop has nothing to do and then jumps to the
// next due timer, so countdowns of many seconds run in microseconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// --- clock -----------------------------------------------------------------

// Milliseconds on a monotonic clock (GetTickCount).
int64_t TickCount();
// Seconds since local midnight as a single-precision value, the way the
// programs time their waits ("Timer").
float SecondsSinceMidnight();
// Local wall-clock date and time.
std::chrono::system_clock::time_point Now();

// Switches this process to the virtual clock, starting at `start`; the
// monotonic tick count starts at 0. Meant for tests.
void UseVirtualClock(std::chrono::system_clock::time_point start);
void UseRealClock();
bool IsVirtualClock();
// Moves the virtual clock forward without running anything.
void AdvanceVirtualClock(int64_t ms);
// On the virtual clock an idle loop jumps at once, so it does not wait for
// a message another process is about to send. A test that talks to real
// processes on the virtual clock sets a grace: before each jump the loop
// waits up to `real_ms` of real time for input. Default 0 (no wait).
void SetVirtualClockGrace(int64_t real_ms);

// Blocks for `ms` without pumping (Sleep). On the virtual clock it moves the
// clock forward instead.
void Sleep(int64_t ms);

// --- loop --------------------------------------------------------------------

// Runs every message already waiting and every timer already due, then
// returns (DoEvents). Safe to call from inside a handler or tick.
void Pump();
// Waits up to `ms` for a message or timer, handles what arrives, and returns.
// On the virtual clock, an idle wait jumps the clock to the next due timer
// (or by `ms` when none is due sooner).
void PumpFor(int64_t ms);
// Pumps until `done()` is true or `timeout_ms` passed; true when done.
// `done` is checked after every wake-up, and on the real clock at least
// every 10 ms.
bool PumpUntil(const std::function<bool()>& done, int64_t timeout_ms);
// Runs until QuitLoop is called; returns the exit code given to QuitLoop.
int RunLoop();
void QuitLoop(int exit_code = 0);

// Watch a file descriptor for reading from the loop (device notifications,
// pseudo-terminals). The callback runs on the loop thread.
using WatchId = int;
WatchId WatchFd(int fd, std::function<void()> on_readable);
void UnwatchFd(WatchId id);

// --- toolkit integration -------------------------------------------------------

// A program that shows windows runs its toolkit's events inside this loop.
// `pump` handles the toolkit's pending events without waiting; every Pump()
// calls it. `wait` blocks until one of `fds` is readable, a toolkit event
// arrives or `timeout_ms` passes (-1: no limit); the loop calls it instead
// of poll(2). Either may be left empty. A default LoopBackend restores the
// plain poll loop.
struct LoopBackend {
  std::function<void()> pump;
  std::function<void(const std::vector<int>& fds, int timeout_ms)> wait;
};
void SetLoopBackend(LoopBackend backend);
// How many pumps and waits of the loop are on the stack (0 outside the
// loop): a backend does work that must not run nested only at depth 1.
int LoopDepth();

// --- timers ------------------------------------------------------------------

// A form timer: ticks every Interval ms while Enabled. Enabling (again) or
// changing the interval restarts the wait. A tick is never re-entered; a
// nested pump inside a tick runs other timers and messages only.
class FormTimer {
 public:
  explicit FormTimer(std::function<void()> on_tick = {});
  ~FormTimer();
  FormTimer(const FormTimer&) = delete;
  FormTimer& operator=(const FormTimer&) = delete;

  void SetOnTick(std::function<void()> on_tick);
  void SetInterval(int ms);
  int Interval() const;
  void SetEnabled(bool enabled);
  bool Enabled() const;
  // Free text the owner keeps with the timer.
  std::string Tag;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform
