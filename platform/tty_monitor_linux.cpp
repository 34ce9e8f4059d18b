#include <libudev.h>

#include <cerrno>
#include <cstring>

#include "platform/hardware_keys.h"

namespace platform {

TtyMonitor::~TtyMonitor() {
  if (monitor_) udev_monitor_unref(monitor_);
  if (udev_) udev_unref(udev_);
}

bool TtyMonitor::Open(std::string* error) {
  if (monitor_) return true;
  udev_ = udev_new();
  if (!udev_) {
    if (error) *error = "udev_new failed; device changes are seen by the periodic refresh only";
    return false;
  }
  // The kernel source works without a udev daemon.
  monitor_ = udev_monitor_new_from_netlink(udev_, "kernel");
  if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    if (error) {
      *error = std::string("cannot listen to kernel device events (") + std::strerror(errno) +
               "); device changes are seen by the periodic refresh only";
    }
    if (monitor_) udev_monitor_unref(monitor_);
    monitor_ = nullptr;
    udev_unref(udev_);
    udev_ = nullptr;
    return false;
  }
  return true;
}

int TtyMonitor::Fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

bool TtyMonitor::DrainEvents() {
  if (!monitor_) return false;
  bool changed = false;
  // The socket is non-blocking: receive returns NULL when nothing is left,
  // and also for a message it cannot parse; a few NULLs in a row end the drain.
  for (int misses = 0; misses < 4;) {
    errno = 0;
    udev_device* dev = udev_monitor_receive_device(monitor_);
    if (!dev) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      ++misses;
      continue;
    }
    const char* action = udev_device_get_action(dev);
    if (action && (!std::strcmp(action, "add") || !std::strcmp(action, "remove") ||
                   !std::strcmp(action, "bind") || !std::strcmp(action, "unbind"))) {
      changed = true;
    }
    udev_device_unref(dev);
  }
  return changed;
}

}  // namespace platform
