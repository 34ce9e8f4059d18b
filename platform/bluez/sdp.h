// The RFCOMM channel of a phone's serial-port service, from the phone's
// SDP server: BlueZ's D-Bus interface lists a device's services (UUIDs)
// but not their channels, and the kernel's rfcomm binding needs one.
//
// One ServiceSearchAttributeRequest for the service's UUID asks for the
// protocol descriptor list (attribute 0x0004); the answer's RFCOMM entry
// holds the channel. The parser reads outside data: it checks every
// length and gives -1 for anything it cannot read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bluez {

// The request PDU: search for `service` (a 16-bit UUID), attribute 0x0004.
std::vector<uint8_t> SdpSearchRequest(uint16_t transaction, uint16_t service);

// The RFCOMM channel (1-30) of the first record of a
// ServiceSearchAttributeResponse PDU; -1 when there is none or the PDU
// cannot be read.
int SdpRfcommChannel(const std::vector<uint8_t>& response);

// Asks the phone at `address` (BlueZ spelling) over L2CAP (PSM 1); the
// channel, or -1 with *error. Waits at most `timeout_ms`.
int QueryRfcommChannel(const std::string& address, uint16_t service, int timeout_ms,
                       std::string* error);

}  // namespace bluez
