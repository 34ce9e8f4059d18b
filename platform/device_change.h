// Device-change notifications (message 537) between the programs of a
// session.
//
// The system tells windows when a serial port arrives or leaves (event
// kDeviceArrival / kDeviceRemoveComplete with a broadcast record naming the
// port) and when the set of device nodes changed (event kDevNodesChanged,
// no record). A window message carries two 32-bit values only, so the
// record travels packed in lParam: the device type in bits 24-30 and, for a
// port, its COM number in the low 16 bits; 0 means no record. A record is
// therefore the same in every process and never points at memory.
//
// Who produces them: the device notifier of the program that watches the
// kernel's device events (udev), and the phone simulator for its
// pseudo-terminals, which make no kernel event. Both post to every window
// of the session, as the system broadcasts to every top-level window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/window.h"

namespace platform {

constexpr uint32_t WM_DEVICECHANGE = 537;

// wParam of 537.
enum DeviceEvent : int32_t {
  kDevNodesChanged = 0x0007,
  kDeviceArrival = 0x8000,
  kDeviceRemoveComplete = 0x8004,
};

// Device types of a broadcast record.
enum class DeviceType : int32_t {
  kOem = 0,
  kVolume = 2,
  kPort = 3,
};

struct DeviceBroadcast {
  DeviceType device_type = DeviceType::kPort;
  // For a port: its name, "COM" and the number.
  std::string name;
};

// lParam for a port's record; 0 when `com` is not between 1 and 65535.
LPARAM PackPortBroadcast(int32_t com);
// lParam for a record of another type without a name (a volume).
LPARAM PackBroadcast(DeviceType type);
// The record an lParam carries; nullopt for 0 or a value that is no record.
std::optional<DeviceBroadcast> ReadDeviceBroadcast(LPARAM lparam);

// Posts 537 with `event` and `lparam` to every window of the session
// (EnumTopWindows); returns how many posts succeeded.
int BroadcastDeviceChange(DeviceEvent event, LPARAM lparam);

}  // namespace platform
