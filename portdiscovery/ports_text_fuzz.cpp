// Fuzzes the parsers of registry texts that other programs write: port
// names, friendly names and device names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "portdiscovery/ports_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace portdiscovery::detail;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t n = 7;
  if (!LeadingInt(text, &n) && n != 7) std::abort();  // a failed parse leaves the value
  (void)Val(text);
  (void)Mid(text, size % 7);
  const std::string port = PortInFriendlyName(text);
  if (port.size() > text.size()) std::abort();
  if (!port.empty() && port.compare(0, 3, "COM") != 0) std::abort();
  (void)NumberAfterCom(text);
  const int32_t a = CheckEndings(text, false), b = CheckEndings(text, true);
  if ((a != 0 && a != 1) || (b != 0 && b != 1)) std::abort();
  if (ReplaceAll(text, "COM", "").size() > text.size()) std::abort();
  return 0;
}
