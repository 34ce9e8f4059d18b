// Bluetooth address prefixes of the phone makers, and the makers' names by
// phone type code.
//
// An address is text as the Bluetooth search helpers write it: twelve
// hexadecimal digits, least significant byte first, possibly with ":"
// between the bytes. Its maker prefix (the three most significant bytes) is
// therefore the last six digits read byte by byte backwards. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace conman {

// The phone type code (common::PhoneTypeCode) whose maker owns the
// address's prefix: the first list naming the full six-digit prefix, else
// the first naming its last four digits (the lists write prefixes that
// begin with "00" that way); 0 when no list names it or the address has
// fewer than six digits. Case and ":" are ignored.
int32_t GetPhoneTypeFromBdAddr(const std::string& address);

// The maker's name for a phone type code ("Nokia" for 5); empty for 0 and
// for codes outside 1-11.
std::string GetManufacturerName(int32_t phone_type);

// The blank-separated prefix list of a phone type code; empty for codes
// without one (0, 2, 4, 10, 11).
std::string BdAddrPrefixList(int32_t phone_type);

}  // namespace conman
