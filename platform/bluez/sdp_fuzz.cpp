// Fuzz target: a phone's SDP answer (outside data) through the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bluez/sdp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> response(data, data + size);
  const int channel = bluez::SdpRfcommChannel(response);
  if (channel != -1 && (channel < 1 || channel > 30)) __builtin_trap();
  return 0;
}
