/*
 * Sorts a COM port into a port kind by the SERIALCOMM device name behind it. Serial driver names
 * give serial, unless the Bluetooth program is installed and the port is barred from probing.
 * Names containing \0000 give infrared, and Bluetooth driver words give Bluetooth. Everything
 * else, an empty name included, gives USB.
 */
#include "portdiscovery/com_subs.h"

#include "platform/registry.h"
#include "portdiscovery/bluetooth_lite.h"
#include "portdiscovery/ports.h"
#include "portdiscovery/ports_text.h"

namespace portdiscovery {
using namespace detail;
using ovcomm::PortKind;

ovcomm::PortKind GetComPortKind(const std::string& port) {
  const platform::registry::ReadBatch batch;
  const std::string device = GetComPortDevice(port);
  if (Contains(device, "\\Serial") || Contains(device, "\\Nmserial")) {
    // With BlueSoleil installed, its Bluetooth ports look like serial ones.
    return GetBlueSoleilInfo().empty() || CheckIfComPortAllowed(port) == 1 ? PortKind::kSerial
                                                                           : PortKind::kBluetooth;
  }
  if (Contains(device, "\\0000")) return PortKind::kInfrared;
  // Matched case-insensitively in this order; the first word found decides.
  for (const char* word : {"Bt", "AVMBTSERIAL", "porte"}) {
    if (ContainsNoCase(device, word)) return PortKind::kBluetooth;
  }
  return PortKind::kUsb;
}

}  // namespace portdiscovery
