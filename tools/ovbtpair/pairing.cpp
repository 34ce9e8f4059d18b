/*
 * Carries out the pairing steps against a BlueZ client and an rfcomm binding, reporting each
 * failure both through the log callback and as a negative PairError. The helper address is
 * converted to BlueZ spelling and looked up in the client's device list. If an adapter exists but
 * the device is not listed, a discovery bounded by search_ms is run. An unpaired device is paired
 * while an agent is registered for just that call, and the device is then trusted. A port bound
 * earlier is reused; otherwise the first serial service found picks the SDP channel (channel 1 as
 * fallback), and the bound path becomes the COM number.
 */
#include "tools/ovbtpair/pairing.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/bluez/bd_address.h"

namespace ovbtpair {

namespace {

// The clock is monotonic, so a change of wall-clock time cannot stretch or cut the search
// deadline. For example, 2 s plus 500,000,000 ns gives 2500 ms.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t Fail(PairError e) { return static_cast<int32_t>(e); }

// Returns true only when the address is listed. A List failure also returns false, and callers
// tell the two cases apart by whether error is set. The adapters vector is refreshed on every
// call.
bool Find(bluez::Client& client, const std::string& address, bluez::Device* out,
          std::vector<bluez::Adapter>* adapters, std::string* error) {
  std::vector<bluez::Device> devices;
  if (!client.List(adapters, &devices, error)) return false;
  for (const bluez::Device& d : devices) {
    if (d.address == address) {
      *out = d;
      return true;
    }
  }
  return false;
}

// The serial-port service the phone offers (0x1101 before 0x1103); 0: none.
uint16_t SerialService(const std::vector<std::string>& uuids) {
  // Serial port is checked before dial-up networking, so a phone offering both gets 0x1101. A list
  // holding only the 0x1103 UUID yields kDialupNetworkingService.
  for (const uint16_t service : {bluez::kSerialPortService, bluez::kDialupNetworkingService}) {
    const std::string uuid = bluez::ServiceUuid(service);
    if (std::find(uuids.begin(), uuids.end(), uuid) != uuids.end()) return service;
  }
  return 0;
}

constexpr int kDefaultChannel = 1;

}  // namespace

int32_t PairPhone(const PairOptions& options, bluez::Client& client, bluez::RfcommBinding& binding,
                  const std::function<void(const std::string&)>& log) {
  const std::string address = bluez::BluezAddressFromHelper(options.address);
  if (address.empty()) {
    log("not a Bluetooth address: " + options.address);
    return Fail(PairError::kBadAddress);
  }
  std::string error;
  std::vector<bluez::Adapter> adapters;
  bluez::Device device;
  bool found = Find(client, address, &device, &adapters, &error);
  // Only a listing error counts as no BlueZ; an unlisted device with an empty error goes on to the
  // search.
  if (!error.empty()) {
    log(error);
    return Fail(PairError::kNoBluez);
  }
  // With no adapter there is nothing to search on, so the device is reported not found.
  if (!found && !adapters.empty()) {
    // A phone not seen yet: search for it a while.
    const std::string adapter = adapters.front().path;
    // Discovery is stopped afterwards only if this call started it, which leaves a discovery
    // already running on the adapter untouched.
    const bool started =
        !adapters.front().discovering && client.SetDiscovery(adapter, true, &error);
    const int64_t deadline = NowMs() + options.search_ms;
    // Each round lets the client process for 200 ms and then relists. With search_ms 0 the
    // deadline has already passed, so the loop never runs.
    while (!found && NowMs() < deadline) {
      client.Process(200);
      found = Find(client, address, &device, &adapters, &error);
    }
    if (started) client.SetDiscovery(adapter, false, &error);
  }
  if (!found) {
    log(address + " was not found: switch the phone's Bluetooth on and make it visible");
    return Fail(PairError::kNotFound);
  }
  // The UUIDs listed before pairing are kept and those listed after are appended, so a service
  // that appears on either side is found.
  std::vector<std::string> uuids = device.uuids;

  if (!device.paired) {
    // A failed agent registration is only logged and pairing is still attempted. The error is
    // cleared so the pairing message does not repeat it.
    if (!client.RegisterAgent(options.pin, &error)) log(error + "; pairing without our agent");
    error.clear();
    if (!client.Pair(device.path, options.pair_timeout_ms, &error)) {
      log("pairing with " + address + " failed: " + error +
          (client.last_agent_request().empty()
               ? ""
               : " (last request: " + client.last_agent_request() + ")"));
      // The agent is unregistered on both the failure and the success path.
      client.UnregisterAgent();
      return Fail(PairError::kPairingFailed);
    }
    client.UnregisterAgent();
    bluez::Device paired;
    if (Find(client, address, &paired, &adapters, &error)) {
      uuids.insert(uuids.end(), paired.uuids.begin(), paired.uuids.end());
    }
  }
  // A failure to trust the device is logged but does not stop the port from being bound.
  if (!client.SetTrusted(device.path, true, &error)) log(error);

  // A port bound earlier was bound to the service found then.
  std::string path = binding.BoundPath(address);
  const uint16_t service = SerialService(uuids);
  if (path.empty() && service == 0) {
    log(address +
        " offers no serial port or dial-up networking service; it cannot be used "
        "as a phone port");
    return Fail(PairError::kNoSerialService);
  }
  if (path.empty()) {
    int channel = options.channel;
    // Channel 0 means the channel is asked of the phone. A result of 0 or less falls back to
    // channel 1, with a hint to use --channel.
    if (channel == 0) {
      error.clear();
      channel = binding.ServiceChannel(address, service, &error);
      if (channel <= 0) {
        log(error + "; trying channel " + std::to_string(kDefaultChannel) +
            " (give the right one with --channel)");
        channel = kDefaultChannel;
      }
    }
    error.clear();
    path = binding.Bind(address, channel, &error);
    if (path.empty()) {
      log(error);
      return Fail(PairError::kBindFailed);
    }
  }
  // Success always returns 1 or more, so a COM number can never be mistaken for a PairError.
  const int com = bluez::ComNumberOfPath(path);
  if (com <= 0) {
    log(path +
        " is bound but has no COM number in the hardware keys; is the port's tty "
        "present (ls /sys/class/tty)?");
    return Fail(PairError::kNoComNumber);
  }
  return com;
}

}  // namespace ovbtpair
