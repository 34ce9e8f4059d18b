// ovBT's work: the Bluetooth search that leaves its device list under the
// connection manager's BT key, and the removal of a pairing.
//
// The search takes the first powered BlueZ adapter (else the first),
// writes `scan` (1 started; below -1 failed: -2 no system bus or BlueZ, -3
// no adapter, -4 discovery refused, the known devices are listed anyway),
// starts discovery unless it already runs, and then, every interval until
// `end` is "1" or a stop is requested, writes the adapter's devices as
// dev0, dev1, ... (device_items.h) and deletes the values after the last.
// At the end it stops the discovery it started. BlueZ also ends a
// discovery when the bus connection of the program that asked for it
// closes, so a helper that is killed leaves no search running either.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"

namespace ovbt {

constexpr const char* kBtKey = "Software\\Orvale\\CommServer\\BT";

enum class ScanResult : int32_t {
  kStarted = 1,
  kNoBluez = -2,
  kNoAdapter = -3,
  kDiscoveryRefused = -4,
};

struct SearchOptions {
  std::string command = "scan";  // the value name that reports the start
  int64_t interval_ms = 1000;    // between two device lists
  int64_t end_poll_ms = 100;     // between two looks at `end` and the stop flag
};

// Runs the search until `end` or `stop()`; the scan result. Log lines
// (what failed and what to do) go to `log`.
ScanResult RunSearch(const SearchOptions& options, bluez::Client& client,
                     bluez::RfcommBinding& binding, const std::function<bool()>& stop,
                     const std::function<void(const std::string&)>& log);

// One listing round: the items of the adapter's devices (at most 100).
std::vector<std::string> DeviceItems(bluez::Client& client, bluez::RfcommBinding& binding,
                                     const std::string& adapter_path, std::string* error);

// Forgets the device with this address (helper spelling): its rfcomm port
// released, BlueZ's pairing removed. 0 on success (also when BlueZ does
// not know the device: it is not paired), -1 malformed address, -2 no
// BlueZ, -4 BlueZ refused.
int32_t Unpair(const std::string& helper_address, bluez::Client& client,
               bluez::RfcommBinding& binding, const std::function<void(const std::string&)>& log);

}  // namespace ovbt
