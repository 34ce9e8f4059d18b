// Command lines handed to ShellEx come from settings and other programs;
// environment blocks come from other processes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  const auto words = platform::process::SplitCommandLine(line);
  size_t total = 0;
  for (const std::string& w : words) total += w.size();
  if (total > line.size()) std::abort();  // words only ever shrink the text
  const auto place = platform::process::SessionPlaceOf(line);
  if (place.fernlink_home.size() + place.xdg_runtime_dir.size() > line.size()) std::abort();
  if (!platform::process::SameSessionPlace(place, place)) std::abort();
  return 0;
}
