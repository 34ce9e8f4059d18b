// Fuzzes BuildCommDcb: any text either leaves the DCB untouched with 87 or
// yields a DCB whose fields are all in range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::serial;
  Dcb dcb;
  dcb.baud_rate = 9600;
  const Dcb before = dcb;
  const int32_t r = BuildCommDcb(std::string_view(reinterpret_cast<const char*>(data), size), &dcb);
  if (r != kErrorSuccess) {
    if (r != kErrorInvalidParameter || !(dcb == before)) abort();
    return 0;
  }
  if (dcb.byte_size < 5 || dcb.byte_size > 8 || dcb.parity > kSpaceParity ||
      dcb.stop_bits > kTwoStopBits || dcb.baud_rate == 0) {
    abort();
  }
  return 0;
}
