/*
 * Turns a phone-table row into the two texts clients get: its DeviceString and its "|"-joined
 * removal notice.
 */
#include "conman/phone_entry.h"

#include <cstdlib>

namespace conman {

ovcomm::DeviceString DeviceStringOf(const PhoneEntry& entry) {
  ovcomm::DeviceString d;
  d.port = ovcomm::ComName(entry.ComPort);
  d.manufacturer = entry.Manufacturer;
  d.model = entry.Model;
  // Rows without an IMEI, such as Bluetooth devices, use their address as identity.
  d.identity = entry.IMEI.empty() ? entry.BdAddress : entry.IMEI;
  d.flags = entry.LinkFlags;
  // An empty BaudRate gives 0.
  d.baudrate = std::atoll(entry.BaudRate.c_str());
  d.phone_type = entry.PhoneType;
  return d;
}

std::string RemovalNoticeOf(const PhoneEntry& entry) {
  return ovcomm::ComName(entry.ComPort) + "|" + ovcomm::DeviceStringField(entry.Manufacturer) +
         "|" + ovcomm::DeviceStringField(entry.Model) + "|" +
         ovcomm::DeviceStringField(entry.IMEI) + "|" + std::to_string(entry.LinkFlags);
}

}  // namespace conman
