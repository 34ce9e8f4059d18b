// The search helper's device items, as the connection manager reads them
// from the values dev0..dev99 of its BT key:
//   [-][(]name [ADDRESS][ <COMn][)]
// "-": found in range, not a device of this machine (not paired);
// "(": no serial port bound for it (then the closing ")" ends the item);
// ADDRESS: twelve hexadecimal digits, least significant byte first;
// "<COMn": the COM port bound for it.
// Pure functions; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "platform/bluez/bluez_client.h"

namespace ovbt {

// The most items the manager reads (dev0..dev99).
constexpr int kMaxItems = 100;

// The name as an item can carry it: the characters that delimit an item's
// parts ("|", "[", "]", "<") become blanks, leading "-" and "(" and
// blanks go, and so do trailing ")" and blanks. Empty stays empty.
std::string ItemName(const std::string& name);

// One device's item; `com` is the COM number of the port bound for it (0:
// none).
std::string FormatDeviceItem(const bluez::Device& device, int com);

}  // namespace ovbt
