// Device notifications, USB phones without a driver and the driver
// installer (Manager's device routines).
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "common/debug.h"
#include "common/debug_state.h"
#include "common/phone_subs.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "conman/manager.h"
#include "conman/usb_devices.h"
#include "platform/device_change.h"
#include "platform/hardware_keys.h"

namespace conman {
namespace {

constexpr size_t kMaxPortNameChars = 51;

// Goes through unsigned char so bytes above 127 reach toupper as valid values; the ignore list is
// compared with the upper-cased name.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// The numeric value of a port name once every "COM" is taken out ("COM12"
// gives 12); 0 when no number follows.
int32_t PortOfName(std::string name) {
  // Every "COM" is erased and atoi reads the leading digits. "COM5" gives 5; "USB1" keeps its
  // letters and gives 0.
  for (size_t at = name.find("COM"); at != std::string::npos; at = name.find("COM")) {
    name.erase(at, 3);
  }
  return std::atoi(name.c_str());
}

std::set<int32_t> PortSet(const portdiscovery::PortArray& numbers) {
  std::set<int32_t> ports;
  // Numbers of 0 or below are dropped, so empty slots never count as ports.
  for (int32_t p : numbers) {
    if (p > 0) ports.insert(p);
  }
  return ports;
}

// Link kind of a newly seen port from its discovered kind bits.
int32_t KindOfPortType(int32_t type) {
  // Infrared wins when both bits are set; anything else, including 0, counts as USB.
  if (type & static_cast<int32_t>(kLinkInfrared)) return kLinkInfrared;
  if (type & static_cast<int32_t>(kLinkBluetooth)) return kLinkBluetooth;
  return kLinkUsb;
}

// DeviceChange logs each event only when debugging is on with a level above 2.
bool DebugDetailAbove(int32_t level) {
  const auto& state = common::debug_internal::State();
  return state.enabled && state.level > level;
}

std::string DevicesKey(const std::string& description) {
  // Description "X" gives the comm server key plus "\Devices\X"; "lastseen" is kept there.
  return std::string(ovcomm::kCommServerKey) + "\\Devices\\" + description;
}

}  // namespace

platform::LRESULT Manager::DeviceChange(platform::WPARAM event, platform::LPARAM record) {
  if (DebugDetailAbove(2)) {
    common::DebugOut("DeviceChange " + std::to_string(event) + " " + std::to_string(record));
  }
  // Only arrival and remove-complete of a port record are handled; other device types and zero
  // records return 0, and so does every path.
  if (event == platform::kDeviceArrival || event == platform::kDeviceRemoveComplete) {
    if (record == 0) return 0;
    const std::optional<platform::DeviceBroadcast> broadcast =
        platform::ReadDeviceBroadcast(record);
    // Volumes and other device types are none of the manager's business.
    if (!broadcast || broadcast->device_type != platform::DeviceType::kPort) return 0;
    const std::string name = broadcast->name.substr(0, kMaxPortNameChars);
    if (name.empty()) return 0;
    const int32_t port = PortOfName(name);
    // A removal skips the ignore check: the entry of that port number goes at once.
    if (event == platform::kDeviceRemoveComplete) {
      RemovePhoneWithThisComport(port, ovcomm::QuitMode::kQuitNow);
      return 0;
    }
    if (IgnoreListHas(portdiscovery::GlobalPorts().IgnoredPorts, Upper(name))) return 0;
    int32_t kind = kLinkUsb;
    // A port type text containing "Irda" marks infrared; otherwise the Bluetooth check decides,
    // and anything else is USB.
    if (portdiscovery::GetComPortType(name).find("Irda") != std::string::npos) {
      kind = kLinkInfrared;
    } else if (portdiscovery::IsBluetoothComPort(name)) {
      kind = kLinkBluetooth;
    }
    // A Bluetooth port is probed by the Bluetooth search, not on arrival.
    if (kind != kLinkBluetooth && (search_on_ & kLinkUsb)) AppendPendingPort(port, kind);
    return 0;
  }
  if (event == platform::kDevNodesChanged) DevNodesChanged();
  return 0;
}

void Manager::DevNodesChanged() {
  common::DebugOut("DevNodesChanged", common::kDebugEntry);
  // Handlers can run during this pump, so the table and lists are read only after it.
  platform::Sleep(10);
  platform::Pump();
  portdiscovery::PortArray numbers, kinds;
  portdiscovery::GetSerialCommPorts(numbers, kinds, true, true);
  // Held as a set: a new port 1 is new even while port 12 exists.
  const std::set<int32_t> known = PortSet(port_numbers_);
  // With an empty previous list nothing is queued as new; the listing is only recorded below for
  // the next change.
  if (!known.empty()) {
    for (size_t i = 0; i < numbers.size(); ++i) {
      const int32_t port = numbers[i];
      if (port <= 0 || known.count(port)) continue;
      if (IgnoreListHas(portdiscovery::GlobalPorts().IgnoredPorts, "COM" + std::to_string(port))) {
        continue;
      }
      // kinds may be shorter than numbers, and a missing kind reads as 0, which is USB. The kind
      // only decides the Bluetooth skip: the port is queued with link type USB.
      const int32_t kind = KindOfPortType(i < kinds.size() ? kinds[i] : 0);
      if (kind != kLinkBluetooth && (search_on_ & kLinkUsb)) AppendPendingPort(port, kLinkUsb);
    }
  }
  // A second listing decides the removals. Each previously known port missing from it has its
  // entry removed, and this listing, not the first, becomes the previous list.
  portdiscovery::PortArray latest, latest_kinds;
  portdiscovery::GetSerialCommPorts(latest, latest_kinds, true, true);
  const std::set<int32_t> present = PortSet(latest);
  for (int32_t port : known) {
    if (!present.count(port)) RemovePhoneWithThisComport(port, ovcomm::QuitMode::kQuitNow);
  }
  port_numbers_ = std::move(latest);
  port_kinds_ = std::move(latest_kinds);
  common::DebugOut("DevNodesChanged", common::kDebugExit);
}

bool Manager::RemovePhoneAllBrokenUSBs() {
  const int64_t now = platform::TickCount();
  for (int32_t i = 0; i < table_.size(); ++i) {
    const PhoneEntry& e = table_.at(i);
    if (!(e.LinkFlags & kLinkNoPort)) continue;
    // Nothing stamps these entries: each run clears them all, and the next
    // listing adds those still present.
    if (e.TimeStamp == 0 || std::llabs(now - e.TimeStamp) > kBrokenUsbAgeMs) table_.Clear(i);
  }
  return false;
}

bool Manager::DriverInstallUnderWay() const {
  // Without is_running an installer is never seen as running.
  if (!env_.is_running) return false;
  for (const char* program : kDriverInstallPrograms) {
    if (env_.is_running(program)) return true;
  }
  return false;
}

bool Manager::AddUninstalledUSBDevices() {
  common::DebugOut("AddUninstalledUSBDevices", common::kDebugEntry);
  bool found = false;
  // While an installer runs, the tree is not read and false is returned. Otherwise device keys,
  // then their instance keys, are walked, each level stopping at an empty name or the end marker.
  if (DriverInstallUnderWay()) {
    common::DebugOut("driver installation under way");
  } else {
    const uint32_t hklm = common::kHkeyLocalMachine;
    for (int32_t d = 0; d < kMaxUsbDevices; ++d) {
      const std::string device = common::EnumRegKey(hklm, platform::kEnumUsbKey, d);
      if (device.empty() || device == common::kRegEnumEnd) break;
      const std::string device_key = std::string(platform::kEnumUsbKey) + "\\" + device;
      for (int32_t n = 0; n < kMaxUsbInstances; ++n) {
        const std::string instance = common::EnumRegKey(hklm, device_key, n);
        if (instance.empty() || instance == common::kRegEnumEnd) break;
        if (ListDriverlessInstance(device_key + "\\" + instance)) found = true;
      }
    }
  }
  common::DebugOut("AddUninstalledUSBDevices", common::kDebugExit);
  return found;
}

bool Manager::ListDriverlessInstance(const std::string& key) {
  const uint32_t hklm = common::kHkeyLocalMachine;
  const std::string device_class = common::ReadRegValue(hklm, key, "Class");
  // The instance is a candidate only when this value is empty. Class "USB" reads Driver, "Ports"
  // reads PortName, any other class counts as its own value, and an empty class stays empty.
  std::string own = device_class;
  if (device_class == "USB") {
    own = common::ReadRegValue(hklm, key, "Driver");
  } else if (device_class == "Ports") {
    own = common::ReadRegValue(hklm, key + "\\Device Parameters", "PortName");
  }
  if (!own.empty()) return false;  // a driver, or a class of its own
  const std::string description = common::ReadRegValue(hklm, key, "DeviceDesc");
  if (!IsDriverlessPhoneDescription(description)) return false;
  std::string& ignored = portdiscovery::GlobalPorts().IgnoredPorts;
  if (IgnoreListHas(ignored, description)) return false;

  const uint32_t hkcu = common::kHkeyCurrentUser;
  const std::string lastseen = common::ReadRegValue(hkcu, DevicesKey(description), "lastseen");
  const std::optional<int32_t> days = DaysSinceLastSeen(lastseen, platform::Now());
  // A lastseen more than kDriverlessIgnoreDays days old puts the description on the ignore list
  // for good and lists no entry. ignored refers to the global list, so the in-memory list grows
  // even if the write fails.
  if (days && *days > kDriverlessIgnoreDays) {
    common::DebugOut("driverless for good, ignored: " + description);
    ignored += (ignored.empty() ? "" : ";") + description;
    const std::string text = IgnoreText(ignored);
    if (!common::WriteRegValue(hkcu, ovcomm::kCommServerKey, "Ignore", text)) {
      common::DebugOut(common::RegEditErrorText(hkcu, ovcomm::kCommServerKey, "Ignore"));
    }
    if (phones_window_.loaded()) phones_window_.SetIgnoreText(text);
    return true;
  }
  // Listed without a port, as port 0 with the no-port and USB flags, in driverless mode.
  StartScanThisPort(0, kLinkNoPort | kLinkUsb, ScanMode::kDriverless, description, "", false);
  // A date that cannot be read counts as never seen: the count starts again.
  if (!days) {
    common::WriteRegValue(hkcu, DevicesKey(description), "lastseen",
                          FormatLastSeen(platform::Now()));
  }
  return true;
}

int32_t Manager::InstallDriver(int32_t index, int32_t phone_type, const std::string& file) {
  common::DebugOut("InstallDriver", common::kDebugEntry);
  // phone_type -1 takes the entry's PhoneType, falling back to the manufacturer's type when that
  // is 0; with an invalid index, -1 is passed on.
  if (phone_type == -1 && table_.valid(index)) {
    phone_type = table_.at(index).PhoneType;
    if (phone_type == 0) phone_type = common::GetPhoneType(table_.at(index).Manufacturer);
  }
  int32_t pid = 0;
  if (env_.start_program) {
    pid = env_.start_program(kDriverInstaller, InstallerArguments(phone_type, file),
                             common::kShowNormal);
  }
  // pid 0 covers both a missing start_program and a failed start.
  if (pid == 0) common::DebugOut(std::string(kDriverInstaller) + " did not start");
  common::DebugOut("InstallDriver", common::kDebugExit);
  return pid;
}

}  // namespace conman
