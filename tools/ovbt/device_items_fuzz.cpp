// Fuzz target: any device name and state BlueZ may report, written as an
// item by ovBT, reads back in the manager as the same device.
#include <cstddef>
#include <cstdint>
#include <string>

#include "conman/bt_helper_items.h"
#include "conman/phone_entry.h"
#include "tools/ovbt/device_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bluez::Device device;
  device.paired = (data[0] & 1) != 0;
  device.has_rssi = (data[0] & 2) != 0;
  const int com = (data[0] & 4) != 0 ? data[1] + 1 : 0;
  device.address = "00:0A:D9:01:02:03";
  device.name.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string item = ovbt::FormatDeviceItem(device, com);
  const conman::HelperItem read = conman::ParseHelperItem(item);
  const std::string name = ovbt::ItemName(device.name);
  const bool same_name = read.name == (name.empty() ? device.address : name);
  uint32_t flags = conman::kLinkBluetooth;
  if (!device.paired && device.has_rssi) flags |= conman::kLinkInRangeOnly;
  if (com == 0) flags |= conman::kLinkNotPaired;
  if (!same_name || read.address != "030201D90A00" || read.port != com || read.flags != flags) {
    __builtin_trap();
  }
  return 0;
}
