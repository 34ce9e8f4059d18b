// The Bluetooth search helper's device items, as the manager reads them.
//
// An item: an optional "-" (found in range only), an optional "(" (no
// usable serial port, not paired; a closing ")" may end the item), the
// device name, optionally the address in "[...]", optionally "<" and the
// port ("COM12"); anything after the port number is ignored. Pure
// functions; nothing throws, any text gives an item.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace conman {

struct HelperItem {
  uint32_t flags = 0;  // link flags: 8, plus 0x1000 in range only, 0x400 not paired
  int32_t port = 0;    // 0: none
  std::string name;
  std::string address;
};

// One item. `flags` already has 0x400 when there is no port.
HelperItem ParseHelperItem(const std::string& text);

// The list GetBtDeviceList gives (items joined with "|"), item by item.
std::vector<std::string> SplitHelperList(const std::string& list);

}  // namespace conman
