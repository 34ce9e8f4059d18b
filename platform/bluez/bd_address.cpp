/*
 * Converts between the two address spellings by reversing the byte order, upper-casing the digits
 * and checking that each byte has two hexadecimal digits.
 */
#include "platform/bluez/bd_address.h"

#include <cctype>

namespace bluez {

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

// Bytes are read from the last (index 15) back to the first (index 0), each at 3 * byte. The ":"
// after every byte except the last is checked. For example, "00:02:EE:12:34:56" yields "56" first
// and ends with "00", and lower-case input comes out upper case.
std::string HelperAddressFromBluez(const std::string& bluez_address) {
  if (bluez_address.size() != 17) return "";
  std::string out;
  for (int byte = 5; byte >= 0; --byte) {
    const size_t at = static_cast<size_t>(byte) * 3;
    if (!IsHex(bluez_address[at]) || !IsHex(bluez_address[at + 1])) return "";
    if (byte < 5 && bluez_address[at + 2] != ':') return "";
    out += Upper(bluez_address[at]);
    out += Upper(bluez_address[at + 1]);
  }
  return out;
}

// Colons are dropped wherever they stand before the digits are counted, so misplaced colons still
// pass while twelve digits remain. The pairs are then written from the last to the first, with ":"
// between them.
std::string BluezAddressFromHelper(const std::string& helper_address) {
  std::string digits;
  for (char c : helper_address) {
    if (c == ':') continue;
    if (!IsHex(c)) return "";
    digits += Upper(c);
  }
  if (digits.size() != 12) return "";
  std::string out;
  for (int byte = 5; byte >= 0; --byte) {
    if (!out.empty()) out += ':';
    out += digits.substr(static_cast<size_t>(byte) * 2, 2);
  }
  return out;
}

}  // namespace bluez
