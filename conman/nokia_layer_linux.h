// The Nokia connectivity layer's provider on Linux: the phones the system
// already handles without a serial port of theirs.
//   USB (medium 8): USB devices of Nokia (vendor 0421) and Samsung (04e8)
//     in sysfs, with their product name and serial number, and every USB
//     device that carries a phonet network interface (Nokia's own link,
//     the cdc_phonet driver), whatever its vendor id says;
//   Bluetooth (medium 2): paired BlueZ devices whose name or address
//     prefix is Nokia's or Samsung's, with their address.
// Its version is 7 (media monitoring exists; each query reads the system
// afresh, so there is nothing to start or stop). Creation never fails:
// nothing is registered on Linux.
#pragma once

#include <memory>
#include <string>

#include "conman/nokia_layer.h"

namespace conman {

// The provider reading `sysfs_root` and, with `bluez`, BlueZ on the
// system bus.
std::unique_ptr<NokiaConnectivity> MakeLinuxNokiaProvider(const std::string& sysfs_root = "/sys",
                                                          bool bluez = true);

// The version the Linux provider reports.
constexpr float kLinuxNokiaVersion = 7.0F;

}  // namespace conman
