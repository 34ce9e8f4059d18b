// The nine pictures of a phone's link kind, by their numbers: the phones
// window's list and the keypad's phone box show the same ones.
#pragma once

#include <cstdint>

namespace common {

enum class DeviceIcon : int32_t {
  kInfraredClassic = 0,     // infrared port, older systems
  kUsb = 1,                 // USB port
  kBluetoothPort = 2,       // Bluetooth device with a port
  kDrive = 3,               // drive
  kUsbNoDriver = 4,         // USB device without driver
  kInfrared = 5,            // infrared port
  kSerial = 6,              // plain serial port
  kBluetoothInRange = 7,    // Bluetooth device found in range only
  kBluetoothNotPaired = 8,  // Bluetooth device without port
};
inline constexpr int32_t kDeviceIconCount = 9;

}  // namespace common
