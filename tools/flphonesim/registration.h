// A simulated phone's port in the session registry, as port discovery
// expects a real one: "COM Name Arbiter\Devices" maps "COM" n to the
// pseudo-terminal, and a SERIALCOMM value named the way a Windows driver of
// the port's kind names its device holds "COM" n.
#pragma once

#include <string>

#include "platform/hardware_keys.h"
#include "tools/flphonesim/profiles.h"

namespace phonesim {

constexpr const char* kComMapKey = platform::kComNameArbiterKey;
using platform::kSerialCommKey;

// The device name of the index-th port of a kind: \Device\USBSER000 (three
// hexadecimal digits), \Device\BthModem0, \Device\00000001 (infrared,
// counted from 1), \Device\Serial0.
std::string DeviceNameFor(Kind kind, int index);

struct PortRegistration {
  int com = 0;
  std::string device_name;
  std::string path;
};

// Registers `path` under COM `wanted_com` (0: the lowest free number) with
// the lowest free device name of its kind. Two simulators starting at once
// are kept apart by a lock file in the session's runtime folder. Entries left
// by a simulator that died (a pseudo-terminal that no longer exists) are
// taken over. Returns false with a message in `error`.
bool RegisterPort(Kind kind, int wanted_com, const std::string& path, PortRegistration* out,
                  std::string* error);
// Removes both values if they still describe this port.
void UnregisterPort(const PortRegistration& reg);

}  // namespace phonesim
