/*
 * Builds the item texts the connection manager reads. ItemName clears a device name of the item
 * delimiters, and FormatDeviceItem wraps the name with the in-range mark, parentheses, helper
 * address and COM port.
 */
#include "tools/ovbt/device_items.h"

#include "platform/bluez/bd_address.h"

namespace ovbt {

std::string ItemName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool delimiter = c == '|' || c == '[' || c == ']' || c == '<';
    // The cast makes bytes from 0x80 up, which are negative as char, count as ordinary text.
    const bool control = static_cast<unsigned char>(c) < 0x20;
    out += delimiter || control ? ' ' : c;
  }
  const size_t first = out.find_first_not_of(" -(");
  if (first == std::string::npos) return "";
  const size_t last = out.find_last_not_of(" )");
  // For "(-)", first lands on ")" and last lands on "-", so last < first and nothing is left.
  if (last == std::string::npos || last < first) return "";
  return out.substr(first, last - first + 1);
}

std::string FormatDeviceItem(const bluez::Device& device, int com) {
  const std::string address = bluez::HelperAddressFromBluez(device.address);
  std::string name = ItemName(device.name);
  if (name.empty()) name = device.address.empty() ? "Bluetooth device" : device.address;
  std::string item;
  if (!device.paired && device.has_rssi) item += "-";
  const bool no_port = com <= 0;
  if (no_port) item += "(";
  item += name;
  if (!address.empty()) item += " [" + address + "]";
  if (!no_port) item += " <COM" + std::to_string(com);
  if (no_port) item += ")";
  return item;
}

}  // namespace ovbt
