// Device notifications for one window: the program's hidden window learns
// of serial ports that arrive and leave as message 537 (device_change.h).
//
// The notifier keeps the hardware keys current (hardware_keys.h): it
// refreshes them after every kernel device event (TtyMonitor on the event
// loop) and every `fallback_ms` besides, since a container may deliver no
// kernel events at all. Around each refresh it compares the COM numbers
// that "HARDWARE\DEVICEMAP\SERIALCOMM" lists before and after, and posts
// to its window, in this order: kDeviceArrival for every new port,
// kDeviceRemoveComplete for every port gone (each with the port's packed
// record), then kDevNodesChanged once when anything changed. Ports that
// other programs registered between two refreshes (the phone simulator)
// are announced by those programs themselves and are not repeated here.
//
// Lives on the program's one thread; the refresh runs from the event loop,
// possibly nested inside a pump.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/device_change.h"
#include "platform/hardware_keys.h"
#include "platform/window.h"

namespace platform {

// Fallback refresh interval without kernel events, ms. A refresh with
// nothing changed costs about 1 ms of one core on a machine with a handful
// of ports (bench/bench_device_notifier.cpp): 0.05 % of a core at this
// interval, while a plug is noticed within two seconds.
constexpr int kDeviceFallbackMs = 2000;

// The COM numbers "HARDWARE\DEVICEMAP\SERIALCOMM" lists now.
std::set<int> SerialCommPortNumbers();

struct DeviceChangePost {
  DeviceEvent event = kDevNodesChanged;
  LPARAM lparam = 0;
  bool operator==(const DeviceChangePost&) const = default;
};
// The messages a change of the port set makes: arrivals (ascending), then
// removals (ascending), then kDevNodesChanged; nothing when equal.
std::vector<DeviceChangePost> DeviceChangesBetween(const std::set<int>& before,
                                                   const std::set<int>& after);

class DeviceNotifier {
 public:
  struct Options {
    std::string sysfs_root = "/sys";
    std::string consoles_file = "/proc/consoles";
    int fallback_ms = kDeviceFallbackMs;  // 0: no periodic refresh
    bool use_kernel_events = true;
  };
  // Refreshes once at once (announcing nothing: the program reads the port
  // list itself at start) and then watches. Messages go to `target`.
  DeviceNotifier(HWND target, Options options);
  ~DeviceNotifier();
  DeviceNotifier(const DeviceNotifier&) = delete;
  DeviceNotifier& operator=(const DeviceNotifier&) = delete;

  // One refresh with its announcements; returns how many messages it posted.
  int Refresh();
  // The result of the last refresh.
  const HardwareKeysResult& last() const;
  // Why kernel events are not watched ("" when they are).
  const std::string& monitor_error() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
