// A simulated phone's port in the session registry, as port discovery
// expects a real one (platform/hardware_keys_registrations.h): "COM Name
// Arbiter\Devices" maps "COM" n to the pseudo-terminal, and a SERIALCOMM
// value named the way a Windows driver of the port's kind names its device
// holds "COM" n. A simulator killed before it could unregister leaves
// nothing behind for long: the next registration or port refresh removes
// its entries.
#pragma once

#include <string>

#include "platform/hardware_keys.h"
#include "platform/hardware_keys_registrations.h"
#include "tools/flphonesim/profiles.h"

namespace phonesim {

inline constexpr const char* kComMapKey = platform::kComNameArbiterKey;
inline constexpr const char* kSerialCommKey = platform::kSerialCommKey;

// The device name of the index-th port of a kind: \Device\USBSER000 (three
// hexadecimal digits), \Device\BthModem0, \Device\00000001 (infrared,
// counted from 1), \Device\Serial0.
std::string DeviceNameFor(Kind kind, int index);

using PortRegistration = platform::PortRegistration;

// Registers `path` under COM `wanted_com` (0: the lowest free number) with
// the lowest free device name of its kind, owned by this process. Returns
// false with a message in `error`.
bool RegisterPort(Kind kind, int wanted_com, const std::string& path, PortRegistration* out,
                  std::string* error);
// Removes both values if they still describe this port.
using platform::UnregisterPort;

}  // namespace phonesim
