/*
 * Implements the protocol helpers: client channel names, packing and checking of lParam text
 * references, and the seven-field device string with its field cleaning and parsing.
 */
#include "common/ovcomm_protocol.h"

#include <cstdlib>
#include <vector>

namespace ovcomm {

std::string ClientInChannel(int32_t hwnd) { return "ovCommX_In" + std::to_string(hwnd); }
std::string ClientOutChannel(int32_t hwnd) { return "ovCommX_Out" + std::to_string(hwnd); }

std::optional<int32_t> PackTextRef(uint32_t offset, uint32_t length) {
  if (offset > kMaxRefOffset || length > kMaxRefLength) return std::nullopt;
  // With offset at most 0xFFFF and length at most 0x7FFF the sum is at most 0x7FFFFFFF, so the
  // cast stays positive; (20, 6) gives 20 + 393216 = 393236.
  return static_cast<int32_t>(offset + (length << 16));
}

TextRef UnpackTextRef(int32_t lparam) {
  // Unsigned bits make the shift fill with zeros; lParam -1 unpacks to offset 0xFFFF and length
  // 0xFFFF.
  const auto bits = static_cast<uint32_t>(lparam);
  return TextRef{bits & 0xFFFFu, bits >> 16};
}

bool IsReadableTextRef(const TextRef& ref, uint32_t channel_size) {
  if (ref.length == 0) return false;
  // Each character is 2 bytes; 64-bit arithmetic keeps offset + 2 * length from wrapping before
  // the comparison.
  const uint64_t end = uint64_t{ref.offset} + 2ull * ref.length;
  return end <= channel_size;
}

std::string DeviceStringField(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '|') {
      c = '/';
    } else if (b < 0x20 || b == 0x7F) {
      c = ' ';
    }
  }
  return out;
}

std::string FormatDeviceString(const DeviceString& d) {
  return DeviceStringField(d.port) + "|" + DeviceStringField(d.manufacturer) + "|" +
         DeviceStringField(d.model) + "|" + DeviceStringField(d.identity) + "|" +
         std::to_string(d.flags) + "|" + std::to_string(d.baudrate) + "|" +
         std::to_string(d.phone_type);
}

namespace {
int64_t LeadingNumber(const std::string& s) {
  // strtoll stops at the first non-digit and gives 0 for no digits at all.
  return std::strtoll(s.c_str(), nullptr, 10);
}
}  // namespace

std::optional<DeviceString> ParseDeviceString(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    // Every bar adds one field, so "a|" gives "a" and an empty last field, and "" gives one empty
    // field.
    const size_t bar = text.find('|', start);
    fields.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (fields.size() != 7) return std::nullopt;
  DeviceString d;
  d.port = fields[0];
  d.manufacturer = fields[1];
  d.model = fields[2];
  d.identity = fields[3];
  // A field with no leading digits reads as 0, so a malformed number does not refuse the whole
  // string.
  d.flags = LeadingNumber(fields[4]);
  d.baudrate = LeadingNumber(fields[5]);
  d.phone_type = LeadingNumber(fields[6]);
  return d;
}

}  // namespace ovcomm
