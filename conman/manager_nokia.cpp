// The Nokia connectivity layer in the manager: monitoring of the searched
// media at start, and the supervisor's poll of the reported devices.
#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "conman/manager.h"

namespace conman {

using ovcomm::HasKind;
using ovcomm::PortKind;

void Manager::StartNokiaMonitoring() {
  // USB, Bluetooth, infrared, serial: the search bits and their media.
  const struct {
    PortKind kind;
    int32_t medium;
  } order[] = {{PortKind::kUsb, kMediumUsb},
               {PortKind::kBluetooth, kMediumBluetooth},
               {PortKind::kInfrared, kMediumInfrared},
               {PortKind::kSerial, kMediumSerial}};
  for (const auto& o : order) {
    if (HasKind(search_on_nokia_, o.kind)) NokiaConnect(o.medium, 0);
  }
}

bool Manager::PollNokiaDevices() {
  const bool changed = nokia_.PollNokiaDevices(table_);
  if (changed) common::DebugOut("Nokia layer: the table changed");
  return changed;
}

}  // namespace conman
