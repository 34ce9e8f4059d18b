// The comm server's port-kind rule (module ComSubs).
#pragma once

#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"

namespace portdiscovery {

// Kind of a port such as "COM5" from its SERIALCOMM device name; never
// kUnknown: a port missing from SERIALCOMM counts as USB.
ovcomm::PortKind GetComPortKind(const std::string& port);

}  // namespace portdiscovery
