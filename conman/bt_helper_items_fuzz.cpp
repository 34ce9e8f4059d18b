// Fuzz target: the Bluetooth search helper's item list (outside text read
// from the registry) through the manager's item parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "conman/bt_helper_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : conman::SplitHelperList(list)) {
    const conman::HelperItem item = conman::ParseHelperItem(text);
    // The parts come from the item; the port is never negative.
    if (item.port < 0 || item.name.size() > text.size() || item.address.size() > text.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
