/*
 * Drives a BlueZ device search and keeps its state under kBtKey in HKCU. RunSearch writes a start
 * code to the command value, then loops until stop() is true or `end` reads "1". Each interval it
 * calls DeviceItems and writes only the devN values that changed. DeviceItems asks the client for
 * all adapters and devices and turns those of one adapter into at most kMaxItems items. The loop
 * keeps the last written list so it can compare against it. Unpair releases the rfcomm port and
 * then removes every BlueZ entry with the address.
 */
#include "tools/ovbt/bt_search.h"

#include <algorithm>
#include <vector>

#include "common/regedit.h"
#include "platform/bluez/bd_address.h"
#include "platform/event_loop.h"
#include "tools/ovbt/device_items.h"

namespace ovbt {

namespace {

bool WriteBt(const std::string& name, const std::string& value) {
  return common::WriteRegValue(common::kHkeyCurrentUser, kBtKey, name, value);
}

std::string ReadBt(const std::string& name) {
  return common::ReadRegValue(common::kHkeyCurrentUser, kBtKey, name);
}

// The adapter the search uses: the first powered one, else the first.
const bluez::Adapter* ChooseAdapter(const std::vector<bluez::Adapter>& adapters) {
  for (const bluez::Adapter& a : adapters) {
    if (a.powered) return &a;
  }
  return adapters.empty() ? nullptr : &adapters.front();
}

}  // namespace

std::vector<std::string> DeviceItems(bluez::Client& client, bluez::RfcommBinding& binding,
                                     const std::string& adapter_path, std::string* error) {
  std::vector<bluez::Adapter> adapters;
  std::vector<bluez::Device> devices;
  std::vector<std::string> items;
  if (!client.List(&adapters, &devices, error)) return items;
  for (const bluez::Device& d : devices) {
    // Devices of other adapters give no item, and neither do devices whose address has no helper
    // spelling.
    if (d.adapter != adapter_path || bluez::HelperAddressFromBluez(d.address).empty()) continue;
    // Only paired devices are asked for a bound port; the others get an empty path.
    const std::string port = d.paired ? binding.BoundPath(d.address) : "";
    items.push_back(FormatDeviceItem(d, bluez::ComNumberOfPath(port)));
    // Stops at kMaxItems (100), the number of values dev0..dev99 that the manager reads.
    if (static_cast<int>(items.size()) == kMaxItems) break;
  }
  return items;
}

ScanResult RunSearch(const SearchOptions& options, bluez::Client& client,
                     bluez::RfcommBinding& binding, const std::function<bool()>& stop,
                     const std::function<void(const std::string&)>& log) {
  std::string error;
  std::vector<bluez::Adapter> adapters;
  std::vector<bluez::Device> devices;
  if (!client.List(&adapters, &devices, &error)) {
    log(error);
    // The failure is reported under `scan` as well as logged, and the search ends without writing
    // any devN value.
    WriteBt(options.command, std::to_string(static_cast<int32_t>(ScanResult::kNoBluez)));
    return ScanResult::kNoBluez;
  }
  const bluez::Adapter* chosen = ChooseAdapter(adapters);
  if (chosen == nullptr) {
    log("no Bluetooth adapter: plug one in or switch it on (rfkill, bluetoothctl power on)");
    WriteBt(options.command, std::to_string(static_cast<int32_t>(ScanResult::kNoAdapter)));
    return ScanResult::kNoAdapter;
  }
  const bluez::Adapter adapter = *chosen;
  ScanResult result = ScanResult::kStarted;
  bool started_discovery = false;
  // A discovery that is already running is left alone and not counted as started, so the end of
  // the search does not stop it.
  if (!adapter.discovering) {
    started_discovery = client.SetDiscovery(adapter.path, true, &error);
    if (!started_discovery) {
      log(error + "; listing the devices BlueZ knows without searching");
      // A refused discovery does not end the search: the loop still lists the devices BlueZ knows,
      // and the -4 is returned at the end.
      result = ScanResult::kDiscoveryRefused;
    }
  }
  WriteBt(options.command, std::to_string(static_cast<int32_t>(result)));

  std::vector<std::string> written;  // the items under the key now
  // Set to the current time so the first listing happens on the first pass.
  int64_t next_list = platform::TickCount();
  while (!stop() && ReadBt("end") != "1") {
    if (platform::TickCount() >= next_list) {
      const std::vector<std::string> items = DeviceItems(client, binding, adapter.path, &error);
      // Errors are logged and cleared each round. When the listing fails, items is empty, and the
      // loop below blanks every value written before.
      if (!error.empty()) {
        log(error);
        error.clear();
      }
      // Only what changed is written: the manager reads the key every second.
      for (size_t i = 0; i < items.size(); ++i) {
        if (i >= written.size() || written[i] != items[i])
          WriteBt("dev" + std::to_string(i), items[i]);
      }
      // Values past the new end are set to the empty string, for example dev2 when the list
      // shrinks from three items to two.
      for (size_t i = items.size(); i < written.size(); ++i) WriteBt("dev" + std::to_string(i), "");
      written = items;
      // Measured from after the writes, so a slow round pushes the next one later instead of
      // running rounds back to back.
      next_list = platform::TickCount() + options.interval_ms;
    }
    client.Process(options.end_poll_ms);
    // With the default end_poll_ms of 100, Process is given 100 and the sleep is 50 ms.
    platform::Sleep(options.end_poll_ms / 2);
  }
  if (started_discovery && !client.SetDiscovery(adapter.path, false, &error)) log(error);
  return result;
}

int32_t Unpair(const std::string& helper_address, bluez::Client& client,
               bluez::RfcommBinding& binding, const std::function<void(const std::string&)>& log) {
  const std::string address = bluez::BluezAddressFromHelper(helper_address);
  if (address.empty()) {
    log("unpair: not a Bluetooth address: " + helper_address);
    return -1;
  }
  std::string error;
  // A port that cannot be released is only logged; the pairing is still removed.
  if (!binding.Release(address, &error)) log(error);
  std::vector<bluez::Adapter> adapters;
  std::vector<bluez::Device> devices;
  if (!client.List(&adapters, &devices, &error)) {
    log(error);
    return -2;
  }
  int32_t result = 0;
  bool known = false;
  // The same address can appear under several adapters. Each entry is removed, and any failure
  // makes the result -4 while the remaining entries are still tried.
  for (const bluez::Device& d : devices) {
    if (d.address != address) continue;
    known = true;
    if (!client.RemoveDevice(d.adapter, d.path, &error)) {
      log(error);
      result = -4;
    }
  }
  // An unknown address is not an error, so the result stays 0.
  if (!known) log("unpair: BlueZ does not know " + address + "; nothing to remove");
  return result;
}

}  // namespace ovbt
