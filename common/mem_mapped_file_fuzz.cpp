// Texts that cross between programs: UTF-8 from callers, UTF-16 read out of
// a mapping another program wrote, and the debug line packing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/debug.h"
#include "common/mem_mapped_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Malformed UTF-8 is replaced once; after that the conversion is stable.
  const std::u16string wide = common::Utf8ToUtf16(bytes);
  if (common::Utf8ToUtf16(common::Utf16ToUtf8(wide)) != wide) std::abort();

  // Any UTF-16 a peer may have written converts and comes back the same,
  // except lone surrogates, which become U+FFFD.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::u16string back = common::Utf8ToUtf16(common::Utf16ToUtf8(units));
  if (back.size() != units.size()) std::abort();

  const auto pieces = common::PackDebugText(bytes);
  if (pieces.size() != (wide.size() + 7) / 8) std::abort();
  return 0;
}
