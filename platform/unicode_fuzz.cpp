// Fuzzes the character conversions with any bytes: as UTF-8 from a caller,
// as UTF-16 another program wrote into a mapping, as serial data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Malformed UTF-8 is replaced once; after that the conversion is stable.
  const std::u16string wide = platform::Utf8ToUtf16(bytes);
  const std::string utf8 = platform::Utf16ToUtf8(wide);
  if (platform::Utf8ToUtf16(utf8) != wide) __builtin_trap();
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(utf8)) != utf8) __builtin_trap();

  // Any UTF-16 converts and comes back unit for unit: lone surrogates
  // become U+FFFD, which is one unit too.
  const std::string from_le = platform::Utf16LEBytesToUtf8(bytes);
  if (platform::Utf8ToUtf16(from_le).size() != size / 2) __builtin_trap();

  // Serial bytes survive the way through UTF-16 unchanged.
  std::string back;
  if (!platform::Utf16ToBytes(platform::BytesToUtf16(bytes), &back) || back != bytes)
    __builtin_trap();
  return 0;
}
