/*
 * Carries the phones window's requests to the running Manager. Most host calls forward to the
 * manager routine of the same purpose; SwitchNokiaSearch maps to NokiaConnect, and the ignore list
 * goes straight to the port discovery's global ports. The two search-mask setters update the
 * manager's field and then store the mask under the comm server's registry key. A mask equal to
 * its default is written as an empty value, which leaves no stored value behind, so the registry
 * holds only masks that differ from their defaults.
 */
#include "conman/phones_settings_manager.h"

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "conman/manager.h"
#include "portdiscovery/ports.h"

namespace conman {
namespace {

// Stores a search mask, or deletes it when it equals the default.
void StoreMask(const char* name, int32_t mask, int32_t default_mask) {
  // For example, SetSearchOn(14) with a different default writes "14", while
  // SetSearchOn(kDefaultSearchOn) writes "". Only a failed write of a non-empty value is logged.
  const std::string value = mask == default_mask ? "" : std::to_string(mask);
  if (!common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name, value) &&
      !value.empty()) {
    common::DebugOut(
        common::RegEditErrorText(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name));
  }
}

}  // namespace

// --- Manager: what the phones window asks ------------------------------------------

void Manager::SetSearchOn(int32_t mask) {
  // The field is set before the store, so the manager uses the new mask even if the registry write
  // fails.
  search_on_ = mask;
  StoreMask("SearchOn", mask, kDefaultSearchOn);
}

void Manager::SetSearchOnNokia(int32_t mask) {
  search_on_nokia_ = mask;
  StoreMask("SearchOnNokia", mask, kDefaultSearchOnNokia);
}

// --- the host ----------------------------------------------------------------------------

PhoneTable& ManagerPhonesHost::Phones() { return manager_.table(); }
int32_t ManagerPhonesHost::SearchOn() const { return manager_.SearchOn(); }
void ManagerPhonesHost::SetSearchOn(int32_t mask) { manager_.SetSearchOn(mask); }
int32_t ManagerPhonesHost::SearchOnNokia() const { return manager_.SearchOnNokia(); }
void ManagerPhonesHost::SetSearchOnNokia(int32_t mask) { manager_.SetSearchOnNokia(mask); }
void ManagerPhonesHost::SerialOrUSBOrIR(int32_t kind) { manager_.SerialOrUSBOrIR(kind); }
void ManagerPhonesHost::StopPortsScan(int32_t kind, bool keep_servers) {
  manager_.StopPortsScan(kind, keep_servers);
}
int32_t ManagerPhonesHost::NokiaLayerVersion() const { return manager_.NokiaVersion(); }

// A box turned on becomes NokiaConnect's second argument 0, and a box turned off becomes 1.
void ManagerPhonesHost::SwitchNokiaSearch(int32_t medium, bool on) {
  // Media monitoring of the medium starts or stops with its box.
  manager_.NokiaConnect(medium, on ? 0 : 1);
}

bool ManagerPhonesHost::HelperSearchStarted() const { return manager_.HelperSearchStarted(); }

int32_t ManagerPhonesHost::StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode) {
  // The three trailing arguments are filled with two empty strings and false; the window supplies
  // only the port, the flags and the mode.
  return manager_.StartScanThisPort(port, flags, mode, "", "", false);
}

int32_t ManagerPhonesHost::StartPairung(int32_t index) { return manager_.StartPairung(index); }
int32_t ManagerPhonesHost::UnPair(int32_t index) { return manager_.UnPair(index); }

int32_t ManagerPhonesHost::InstallDriver(int32_t index, int32_t phone_type,
                                         const std::string& file) {
  return manager_.InstallDriver(index, phone_type, file);
}

void ManagerPhonesHost::SetIgnoredPorts(const std::string& items) {
  // Replaces the port discovery's ignore list directly, without going through the manager, and
  // logs the new text.
  portdiscovery::GlobalPorts().IgnoredPorts = items;
  common::DebugOut("IgnoredPorts: " + items);
}

void ManagerPhonesHost::ClearPairingAddress() { manager_.ClearPairingAddress(); }

}  // namespace conman
