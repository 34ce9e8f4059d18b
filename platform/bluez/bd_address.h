// Bluetooth addresses in the two spellings the system meets.
//
// BlueZ writes an address most significant byte first with ":" between the
// bytes ("00:02:EE:12:34:56"). The manager and its Bluetooth helpers pass
// addresses the other way round: twelve hexadecimal digits, least
// significant byte first ("563412EE0200"), ":" between the bytes allowed.
// Pure functions; nothing throws.
#pragma once

#include <string>

namespace bluez {

// "00:02:EE:12:34:56" -> "563412EE0200"; empty when the text is not six
// bytes of two hexadecimal digits separated by ":".
std::string HelperAddressFromBluez(const std::string& bluez_address);

// "563412EE0200" or "56:34:12:EE:02:00" -> "00:02:EE:12:34:56" (upper
// case); empty when the text is not twelve hexadecimal digits after the
// ":" are removed.
std::string BluezAddressFromHelper(const std::string& helper_address);

}  // namespace bluez
