// The comm server's port-kind rule (module ComSubs).
#pragma once

#include <cstdint>
#include <string>

namespace portdiscovery {

// Kind of a port such as "COM5" from its SERIALCOMM device name: 1 plain
// serial, 2 infrared, 4 USB, 8 Bluetooth. A port missing from SERIALCOMM
// counts as USB.
int32_t GetComPortKind(const std::string& port);

}  // namespace portdiscovery
