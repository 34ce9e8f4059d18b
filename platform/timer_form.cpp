// Form timers: the process keeps every live timer in one list; the event
// loop asks for the next due time and runs the due ticks.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/event_loop.h"
#include "platform/event_loop_internal.h"

namespace platform {

struct FormTimer::State {
  std::function<void()> on_tick;
  int interval = 0;
  bool enabled = false;
  bool alive = true;     // false once the FormTimer is destroyed
  bool in_tick = false;  // a tick runs: never start another one
  int64_t due = loop_internal::kNever;
  uint64_t order = 0;  // creation order breaks ties between equal due times

  bool Armed() const { return alive && enabled && interval > 0; }
  void Restart() { due = Armed() ? TickCount() + interval : loop_internal::kNever; }
};

namespace {

struct Timers {
  std::vector<std::shared_ptr<FormTimer::State>> all;
  uint64_t next_order = 1;
};

Timers& timers() {
  static Timers t;
  return t;
}

void RunTick(const std::shared_ptr<FormTimer::State>& t, int64_t now) {
  // The next tick is one interval after this one was due; a tick that ran
  // late (a long handler elsewhere) does not cause a burst of catch-up ticks.
  int64_t next = t->due + t->interval;
  if (next <= now) next = now + t->interval;
  t->due = next;
  // A copy: the handler may replace itself (SetOnTick) while it runs.
  const std::function<void()> tick = t->on_tick;
  if (!tick) return;
  t->in_tick = true;
  try {
    tick();
  } catch (const std::exception& e) {
    fprintf(stderr, "timer tick failed: %s\n", e.what());
  } catch (...) {
    fprintf(stderr, "timer tick failed\n");
  }
  t->in_tick = false;
}

}  // namespace

namespace loop_internal {

int64_t NextTimerDue() {
  int64_t next = kNever;
  for (const auto& t : timers().all) {
    if (t->Armed() && !t->in_tick) next = std::min(next, t->due);
  }
  return next;
}

bool RunDueTimers(int64_t now) {
  auto is_due = [now](const std::shared_ptr<FormTimer::State>& t) {
    return t->Armed() && !t->in_tick && t->due <= now;
  };
  auto& all = timers().all;
  if (std::none_of(all.begin(), all.end(), is_due)) return false;
  // Ticks may create, destroy or re-arm timers: work on a snapshot.
  std::vector<std::shared_ptr<FormTimer::State>> due;
  std::copy_if(all.begin(), all.end(), std::back_inserter(due), is_due);
  std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
    return a->due != b->due ? a->due < b->due : a->order < b->order;
  });
  bool ran = false;
  for (const auto& t : due) {
    // Re-check: an earlier tick (or a nested pump inside it) may have
    // stopped, restarted or already run this one.
    if (!is_due(t)) continue;
    RunTick(t, now);
    ran = true;
  }
  return ran;
}

void RestartTimers() {
  for (const auto& t : timers().all) t->Restart();
}

}  // namespace loop_internal

FormTimer::FormTimer(std::function<void()> on_tick) : state_(std::make_shared<State>()) {
  state_->on_tick = std::move(on_tick);
  state_->order = timers().next_order++;
  timers().all.push_back(state_);
}

FormTimer::~FormTimer() {
  // A tick in progress keeps the state (and its handler) alive through its
  // own reference; it simply never ticks again.
  state_->alive = false;
  auto& all = timers().all;
  all.erase(std::remove(all.begin(), all.end(), state_), all.end());
}

void FormTimer::SetOnTick(std::function<void()> on_tick) { state_->on_tick = std::move(on_tick); }

void FormTimer::SetInterval(int ms) {
  ms = std::max(ms, 0);
  if (ms == state_->interval) return;
  state_->interval = ms;
  state_->Restart();
}

int FormTimer::Interval() const { return state_->interval; }

void FormTimer::SetEnabled(bool enabled) {
  state_->enabled = enabled;
  state_->Restart();
}

bool FormTimer::Enabled() const { return state_->enabled; }

}  // namespace platform
