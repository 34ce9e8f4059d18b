/*
 * Keeps the hardware keys current for as long as a watcher exists. It refreshes once at
 * construction, then again on each tty event from the kernel monitor and on each tick of an
 * optional fallback timer, calling on_change only when a refresh changed something. All state
 * lives in a heap-allocated State whose pointer the callbacks capture.
 */
#include <utility>

#include "platform/event_loop.h"
#include "platform/hardware_keys.h"

namespace platform {

struct HardwareKeysWatcher::State {
  std::function<void()> on_change;
  Options options;
  HardwareKeysResult last;
  std::string monitor_error;
  TtyMonitor monitor;
  WatchId watch = 0;  // 0: not watched
  FormTimer fallback;

  void Refresh() {
    last = RefreshHardwareKeys(options.sysfs_root, options.consoles_file);
    if (last.changes > 0 && on_change) on_change();
  }
};

HardwareKeysWatcher::HardwareKeysWatcher(std::function<void()> on_change)
    : HardwareKeysWatcher(std::move(on_change), Options{}) {}

HardwareKeysWatcher::HardwareKeysWatcher(std::function<void()> on_change, Options options)
    : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->on_change = std::move(on_change);
  s->options = std::move(options);
  // This first refresh never calls on_change, even when it changed values.
  s->last = RefreshHardwareKeys(s->options.sysfs_root, s->options.consoles_file);
  if (s->options.use_kernel_events) {
    if (s->monitor.Open(&s->monitor_error)) {
      s->watch = WatchFd(s->monitor.Fd(), [s] {
        // Refreshes only when draining found tty events.
        if (s->monitor.DrainEvents()) s->Refresh();
      });
    }
  } else {
    s->monitor_error = "kernel events not asked for";
  }
  // The timer runs whether or not the monitor opened; a fallback_ms of 0 or less leaves it off.
  if (s->options.fallback_ms > 0) {
    s->fallback.SetOnTick([s] { s->Refresh(); });
    s->fallback.SetInterval(s->options.fallback_ms);
    s->fallback.SetEnabled(true);
  }
}

HardwareKeysWatcher::~HardwareKeysWatcher() {
  // A watch of 0 means the monitor never opened or was not asked for, so there is nothing to
  // remove.
  if (state_->watch > 0) UnwatchFd(state_->watch);
}

const HardwareKeysResult& HardwareKeysWatcher::last() const { return state_->last; }
const std::string& HardwareKeysWatcher::monitor_error() const { return state_->monitor_error; }

}  // namespace platform
