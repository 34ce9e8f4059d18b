// The BlueSoleil check (module BluetoothLite).
#pragma once

#include <string>

namespace portdiscovery {

// Path of the BlueSoleil program when it is installed without a version
// entry, otherwise an empty text. The BlueSoleil SDK object does not exist
// on this system, so only the registry entries are asked.
std::string GetBlueSoleilInfo();

}  // namespace portdiscovery
