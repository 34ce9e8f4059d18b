/*
 * Turns refreshes of the hardware keys into device-change messages for one window.
 * SerialCommPortNumbers reads the port set from the registry, and DeviceChangesBetween turns two
 * sets into the posts to make. State::RefreshAndCompare reads the set before and after a refresh
 * under the hardware-keys lock. The constructor refreshes once silently, then refreshes on kernel
 * events and on a fallback timer, posting each time.
 */
#include "platform/device_notifier.h"

#include <utility>

#include "platform/event_loop.h"
#include "platform/hardware_keys_lock.h"
#include "platform/hardware_keys_names.h"
#include "platform/registry.h"

namespace platform {

std::set<int> SerialCommPortNumbers() {
  namespace reg = registry;
  std::set<int> ports;
  reg::ReadBatch batch;
  std::string name;
  for (uint32_t i = 0;
       reg::EnumValue(reg::kLocalMachine, kSerialCommKey, i, &name) == reg::kSuccess; ++i) {
    reg::Value value;
    if (reg::QueryValue(reg::kLocalMachine, kSerialCommKey, name, &value) != reg::kSuccess) {
      continue;
    }
    // A string value holds its trailing NUL when someone wrote one.
    std::string text = value.data;
    while (!text.empty() && text.back() == '\0') text.pop_back();
    const int com = hwkeys::ComNumberOf(text);
    if (com > 0) ports.insert(com);
  }
  return ports;
}

std::vector<DeviceChangePost> DeviceChangesBetween(const std::set<int>& before,
                                                   const std::set<int>& after) {
  std::vector<DeviceChangePost> posts;
  // std::set iterates in ascending order. Before {1, 12} and after {4} give the arrival of 4, the
  // removals of 1 and 12, then one kDevNodesChanged.
  for (int com : after) {
    if (!before.count(com)) posts.push_back({kDeviceArrival, PackPortBroadcast(com)});
  }
  for (int com : before) {
    if (!after.count(com)) posts.push_back({kDeviceRemoveComplete, PackPortBroadcast(com)});
  }
  if (!posts.empty()) posts.push_back({kDevNodesChanged, 0});
  return posts;
}

struct DeviceNotifier::State {
  HWND target = 0;
  Options options;
  HardwareKeysResult last;
  std::string monitor_error;
  TtyMonitor monitor;
  WatchId watch = 0;  // 0: not watched
  FormTimer fallback;

  // The port set is read around the refresh under the lock that port
  // registrations take too, so only what the refresh itself changed counts.
  std::vector<DeviceChangePost> RefreshAndCompare() {
    HardwareKeysLock lock;
    const std::set<int> before = SerialCommPortNumbers();
    last = RefreshHardwareKeys(options.sysfs_root, options.consoles_file);
    // With no change reported, the second registry read is skipped and nothing is posted.
    if (last.changes == 0) return {};
    return DeviceChangesBetween(before, SerialCommPortNumbers());
  }

  int Refresh() {
    int posted = 0;
    for (const DeviceChangePost& p : RefreshAndCompare()) {
      if (PostMessage(target, WM_DEVICECHANGE, static_cast<WPARAM>(p.event), p.lparam)) ++posted;
    }
    return posted;
  }
};

DeviceNotifier::DeviceNotifier(HWND target, Options options) : state_(std::make_unique<State>()) {
  State* s = state_.get();
  s->target = target;
  s->options = std::move(options);
  // This first result is kept in `last` but compared with nothing, so it posts no message.
  s->last = RefreshHardwareKeys(s->options.sysfs_root, s->options.consoles_file);
  if (s->options.use_kernel_events) {
    if (s->monitor.Open(&s->monitor_error)) {
      // The callbacks hold the raw State pointer. It stays valid because State lives as long as
      // the notifier, and the destructor removes the descriptor watch.
      s->watch = WatchFd(s->monitor.Fd(), [s] {
        if (s->monitor.DrainEvents()) s->Refresh();
      });
    }
  } else {
    s->monitor_error = "kernel events not asked for";
  }
  if (s->options.fallback_ms > 0) {
    s->fallback.SetOnTick([s] { s->Refresh(); });
    s->fallback.SetInterval(s->options.fallback_ms);
    s->fallback.SetEnabled(true);
  }
}

DeviceNotifier::~DeviceNotifier() {
  if (state_->watch > 0) UnwatchFd(state_->watch);
}

int DeviceNotifier::Refresh() { return state_->Refresh(); }
const HardwareKeysResult& DeviceNotifier::last() const { return state_->last; }
const std::string& DeviceNotifier::monitor_error() const { return state_->monitor_error; }

}  // namespace platform
