// Texts that cross between programs: the debug line packing of any text a
// caller may log (the conversions themselves: platform/unicode_fuzz.cpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/debug.h"
#include "common/mem_mapped_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::u16string wide = common::Utf8ToUtf16(bytes);
  const auto pieces = common::PackDebugText(bytes);
  if (pieces.size() != (wide.size() + 7) / 8) std::abort();
  return 0;
}
