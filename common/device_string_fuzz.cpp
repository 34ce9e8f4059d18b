// Fuzzes the device string: any fields a device may have answered go
// through FormatDeviceString and come back from ParseDeviceString as the
// same (sanitised) seven fields; any text at all parses without harm.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"

namespace {

// Splits the input at byte 0xFF into up to four text fields.
void FieldsFrom(const std::string& input, ovcomm::DeviceString* d) {
  std::string* fields[] = {&d->port, &d->manufacturer, &d->model, &d->identity};
  size_t start = 0;
  for (std::string* field : fields) {
    const size_t end = input.find('\xFF', start);
    *field = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  (void)ovcomm::ParseDeviceString(input);

  ovcomm::DeviceString d;
  FieldsFrom(input, &d);
  d.flags = static_cast<int64_t>(size % 16);
  d.baudrate = static_cast<int64_t>(size) * 9600;
  d.phone_type = -static_cast<int64_t>(size % 12);
  const std::string text = ovcomm::FormatDeviceString(d);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) __builtin_trap();
  }
  const auto back = ovcomm::ParseDeviceString(text);
  if (!back) __builtin_trap();
  if (back->port != ovcomm::DeviceStringField(d.port) ||
      back->manufacturer != ovcomm::DeviceStringField(d.manufacturer) ||
      back->model != ovcomm::DeviceStringField(d.model) ||
      back->identity != ovcomm::DeviceStringField(d.identity) || back->flags != d.flags ||
      back->baudrate != d.baudrate || back->phone_type != d.phone_type)
    __builtin_trap();
  // Sanitising is idempotent: what was sent is sent again unchanged.
  if (ovcomm::FormatDeviceString(*back) != text) __builtin_trap();
  return 0;
}
