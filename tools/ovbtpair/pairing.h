// ovBTPair's work: pair a phone with BlueZ, find its serial-port service,
// bind a port for it and name the COM port the manager gets.
//
// Steps: the device is looked up by its address (searched for up to
// `search_ms` when BlueZ does not know it yet); the agent is registered
// (it confirms passkeys and answers PIN requests with `pin`, else with
// the prompt); the device is paired unless it is already, and trusted; a
// port already bound for it is kept; otherwise it must offer the
// serial-port (0x1101) or dial-up networking (0x1103) service, in the UUIDs
// BlueZ lists before or after pairing, and a port is bound through the
// binding (the kernel's rfcomm, simulated in tests) on the service's
// channel (asked of the phone's SDP server unless given); its COM number
// comes from the hardware keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"

namespace ovbtpair {

// Failures, as lParam of the answer 1479 (a COM number on success).
enum class PairError : int32_t {
  kBadAddress = -1,
  kNoBluez = -2,
  kNotFound = -3,
  kPairingFailed = -4,
  kNoSerialService = -5,
  kBindFailed = -6,
  kNoComNumber = -7,
};

struct PairOptions {
  std::string address;  // helper spelling: 12 hex digits, least significant byte first
  int32_t mode = 0;     // 0 standard, 3 through the Nokia layer (the same here)
  std::string pin;      // for phones that ask for a PIN
  int channel = 0;      // rfcomm channel of the service; 0: asked of the phone (SDP), else 1
  int64_t search_ms = 10000;
  int64_t pair_timeout_ms = 60000;
};

// The COM number bound for the phone (1 or more), or a PairError.
int32_t PairPhone(const PairOptions& options, bluez::Client& client, bluez::RfcommBinding& binding,
                  const std::function<void(const std::string&)>& log);

}  // namespace ovbtpair
