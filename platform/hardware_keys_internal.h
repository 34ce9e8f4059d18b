// Keys below kHardwareKeysKey where the hardware-keys provider keeps its own
// records; shared by the provider's files only.
#pragma once

#include <string>

#include "platform/hardware_keys.h"

namespace platform::hwkeys {

// Stable device id -> "COMn": numbers kept across unplug and restart.
inline const std::string kComNumbersKey = std::string(kHardwareKeysKey) + "\\ComNumbers";
// What the refresh wrote, so that it changes only its own values.
inline const std::string kOwnedSerialKey = std::string(kHardwareKeysKey) + "\\Owned\\SERIALCOMM";
inline const std::string kOwnedArbiterKey = std::string(kHardwareKeysKey) + "\\Owned\\Arbiter";
inline const std::string kOwnedUsbKey = std::string(kHardwareKeysKey) + "\\Owned\\EnumUSB";
// "COMn" -> "<pid> <start time> <path>": ports registered by programs, with
// the process that owns each.
inline const std::string kRegisteredKey = std::string(kHardwareKeysKey) + "\\Registered";

}  // namespace platform::hwkeys
