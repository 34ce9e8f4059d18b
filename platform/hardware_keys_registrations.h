// Ports that programs put into the hardware keys themselves.
//
// A pseudo-terminal makes no sysfs entry, so the phone simulator (and tests)
// register theirs here, the way port discovery expects a real port:
// "COM Name Arbiter\Devices" maps "COMn" to the device path, and a
// SERIALCOMM value named as the Windows driver of the port's family names
// its device holds "COMn". The hardware-keys refresh leaves these values
// alone and gives their numbers and names to nobody else.
//
// Each registration records the process that made it (pid and start time).
// A registration whose process has ended (killed before it could take its
// port back) is removed at the next registration or refresh, so a COM
// number never outlives its owner and never points at a pseudo-terminal
// that has since been handed to another program.
//
// Every routine here takes HardwareKeysLock (it nests). Results report
// failure; nothing throws.
#pragma once

#include <string>

#include "platform/hardware_keys_names.h"

namespace platform {

struct PortRegistration {
  int com = 0;
  std::string device_name;  // SERIALCOMM value name it was given (it may move, see below)
  std::string path;
};

// Registers `path` for this process as COM `wanted_com`, or with 0 as the
// lowest number that no port holds and no device keeps, under the lowest
// free SERIALCOMM name of `family`. A value without an owner whose
// pseudo-terminal is gone (left by an older simulator) is taken over.
// false with what failed and what to do in `error`.
bool RegisterPort(const hwkeys::Family& family, int wanted_com, const std::string& path,
                  PortRegistration* out, std::string* error);

// Removes the registration while it still describes this port. Discovery
// stops at the first missing name of a family, so the last registered name
// of the family moves into the gap (another registration's name may change).
void UnregisterPort(const PortRegistration& registration);

// Removes every registration whose owner has ended; returns how many values
// were removed or moved. The hardware-keys refresh calls it.
int PruneDeadRegistrations();

}  // namespace platform
