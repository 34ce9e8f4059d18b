// Fuzzes the readers of outside text files: byte-order-mark decoding, ini
// lookup and update, and the quoted split. An updated ini text must give
// back the value just set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/file_contents.h"
#include "common/ini_files.h"
#include "common/lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded = input;
  common::DecodeBOM(&decoded);
  common::SplitQuoted(input, ",");
  common::SplitQuoted(input, "||");
  std::string value;
  common::FindIniValue(input, "Texts", "1", &value);
  // Section, key and value are plain words here; the file around them is
  // whatever the fuzzer made.
  const std::string updated = common::SetIniValue(input, "Texts", "k1", "v1");
  if (!common::FindIniValue(updated, "Texts", "k1", &value) || value != "v1") std::abort();
  return 0;
}
