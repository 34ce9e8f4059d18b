/*
 * Refreshes the registry's hardware keys from a sysfs scan of serial devices. The scan runs first,
 * outside the lock. Under HardwareKeysLock the refresh prunes dead registrations and finds which
 * SERIALCOMM and arbiter values it still owns. It then picks COM numbers and device names that
 * avoid everyone else's, writes the desired values and Enum\USB keys, and records each as owned.
 * Writer funnels every write, counting changes and keeping the first error, so one failed write
 * does not stop the rest of the refresh.
 */
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/com_name.h"
#include "platform/hardware_keys.h"
#include "platform/hardware_keys_internal.h"
#include "platform/hardware_keys_lock.h"
#include "platform/hardware_keys_names.h"
#include "platform/hardware_keys_registrations.h"
#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/sysfs_scan.h"

namespace platform {
namespace {

namespace reg = registry;
using NamedValues = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kPortsClassGuid = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

using hwkeys::kComNumbersKey;
using hwkeys::kOwnedArbiterKey;
using hwkeys::kOwnedSerialKey;
using hwkeys::kOwnedUsbKey;

std::string Sub(const char* key, const std::string& sub) { return std::string(key) + "\\" + sub; }

// Counts registry writes and keeps the first failure.
struct Writer {
  HardwareKeysResult* result;
  void Note(int32_t rc, const std::string& what) {
    // A missing value or key (kNotFound) is not a failure, so deleting something already gone
    // passes; only the first real failure's code and message are kept.
    if (rc == reg::kSuccess || rc == reg::kNotFound) return;
    if (result->error == 0) {
      result->error = rc;
      result->message = what + " failed (registry error " + std::to_string(rc) +
                        "); check that the registry store " + reg::StorePath() + " is writable";
    }
  }
  void Set(const std::string& key, const std::string& name, const std::string& data) {
    Note(reg::SetValue(reg::kLocalMachine, key, name, reg::kString, data), "writing " + key);
    ++result->changes;
  }
  void Delete(const std::string& key, const std::string& name) {
    Note(reg::DeleteValue(reg::kLocalMachine, key, name), "deleting a value of " + key);
    ++result->changes;
  }
  void DeleteKey(const std::string& key) {
    Note(reg::DeleteKey(reg::kLocalMachine, key), "deleting " + key);
    ++result->changes;
  }
};

std::string Read(const std::string& key, const std::string& name) {
  reg::Value v;
  // Any failure reads as empty, so HasValue is needed to tell a missing value from an empty one.
  if (reg::QueryValue(reg::kLocalMachine, key, name, &v) != reg::kSuccess) return "";
  return v.data;
}

bool HasValue(const std::string& key, const std::string& name) {
  reg::Value v;
  return reg::QueryValue(reg::kLocalMachine, key, name, &v) == reg::kSuccess;
}

NamedValues ReadAll(const std::string& key) {
  NamedValues out;
  std::string name;
  // Stops at the first index that does not succeed; each value's data is then read by name.
  for (uint32_t i = 0; reg::EnumValue(reg::kLocalMachine, key, i, &name) == reg::kSuccess; ++i) {
    out.emplace_back(name, Read(key, name));
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The part of a value map that this provider still owns: values whose data
// is still what the provider wrote. A value someone else changed is theirs.
std::map<std::string, std::string> StillOwned(const std::string& owned_key, const std::string& key,
                                              Writer* w) {
  std::map<std::string, std::string> owned;
  for (const auto& [name, data] : ReadAll(owned_key)) {
    // A record whose value vanished or was changed is dropped, so that value now counts as
    // foreign. If the provider wrote COM3 and a user changed it to COM9, that name and COM9 become
    // someone else's.
    if (HasValue(key, name) && Read(key, name) == data) {
      owned[name] = data;
    } else {
      w->Delete(owned_key, name);
    }
  }
  return owned;
}

// Makes `key` hold `desired` for the values this provider owns: removes
// owned values no longer wanted, writes changed ones, records ownership.
void ApplyValues(const std::string& key, const std::string& owned_key,
                 std::map<std::string, std::string>& owned,
                 const std::map<std::string, std::string>& desired, Writer* w) {
  for (const auto& [name, data] : owned) {
    // Owned values no longer wanted go from both the key and the ownership record.
    if (desired.count(name)) continue;
    w->Delete(key, name);
    w->Delete(owned_key, name);
  }
  for (const auto& [name, data] : desired) {
    // Writes only when the value is missing or different, so changes counts real updates; the
    // ownership record is compared and updated separately.
    if (!HasValue(key, name) || Read(key, name) != data) w->Set(key, name, data);
    auto it = owned.find(name);
    if (it == owned.end() || it->second != data) w->Set(owned_key, name, data);
  }
}

std::set<std::string> ForeignNames(const NamedValues& current,
                                   const std::map<std::string, std::string>& owned) {
  std::set<std::string> foreign;
  for (const auto& [name, data] : current) {
    // Only names the provider does not own are reserved, stored after reg::FoldCase.
    if (!owned.count(name)) foreign.insert(reg::FoldCase(name));
  }
  return foreign;
}

struct UsbKey {
  NamedValues values;
  std::string port_name;  // "Device Parameters\PortName"; empty for a driverless device
};

std::map<std::string, UsbKey> DesiredUsbKeys(const sysfs::ScanResult& scan,
                                             const std::vector<int>& com) {
  std::map<std::string, UsbKey> keys;
  for (size_t i = 0; i < scan.ports.size(); ++i) {
    const auto& d = scan.ports[i];
    // Only ports with a USB bus path get an Enum\USB key.
    if (d.usb.bus_path.empty()) continue;
    const std::string port = ComName(com[i]);
    const std::string desc = hwkeys::UsbDeviceDesc(d);
    char driver[16];
    // The COM number modulo 10000 as four digits after a backslash, appended to the class GUID:
    // COM3 gives \0003.
    snprintf(driver, sizeof driver, "\\%04d", com[i] % 10000);
    UsbKey k;
    k.values = {{"DeviceDesc", desc},           {"FriendlyName", desc + " (" + port + ")"},
                {"Mfg", d.usb.manufacturer},    {"Class", "Ports"},
                {"ClassGUID", kPortsClassGuid}, {"Driver", std::string(kPortsClassGuid) + driver}};
    k.port_name = port;
    // Assignment with [] lets a later port with the same path replace an earlier one.
    keys[Sub(kEnumUsbKey, hwkeys::UsbEnumKey(d.usb, d.usb_port))] = std::move(k);
  }
  for (const auto& phone : scan.driverless_phones) {
    UsbKey k;
    k.values = {{"DeviceDesc", hwkeys::PhoneDeviceDesc(phone)}, {"Mfg", phone.manufacturer}};
    // With try_emplace, a driverless phone never replaces a key already wanted for a port on the
    // same path.
    keys.try_emplace(Sub(kEnumUsbKey, hwkeys::UsbEnumKey(phone, 0)), std::move(k));
  }
  return keys;
}

bool KeyIsEmpty(const std::string& key) {
  std::string name;
  return reg::EnumKey(reg::kLocalMachine, key, 0, &name) != reg::kSuccess &&
         reg::EnumValue(reg::kLocalMachine, key, 0, &name) != reg::kSuccess;
}

void RemoveUsbKey(const std::string& key, Writer* w) {
  const std::string params = key + "\\Device Parameters";
  if (reg::KeyExists(reg::kLocalMachine, params)) w->DeleteKey(params);
  if (reg::KeyExists(reg::kLocalMachine, key)) w->DeleteKey(key);
  // Device Parameters goes first, then the instance key, then the device key above it, only when
  // no subkey or value is left under it.
  const std::string device = key.substr(0, key.rfind('\\'));
  if (reg::KeyExists(reg::kLocalMachine, device) && KeyIsEmpty(device)) w->DeleteKey(device);
}

void ApplyUsbKeys(const std::map<std::string, UsbKey>& desired, Writer* w) {
  std::set<std::string> owned;
  // Owned USB keys are recorded as value names with empty data.
  for (const auto& [path, unused] : ReadAll(kOwnedUsbKey)) owned.insert(path);
  for (const std::string& path : owned) {
    if (desired.count(path)) continue;
    RemoveUsbKey(path, w);
    w->Delete(kOwnedUsbKey, path);
  }
  for (const auto& [path, k] : desired) {
    if (!owned.count(path)) w->Set(kOwnedUsbKey, path, "");
    for (const auto& [name, data] : k.values) {
      if (!HasValue(path, name) || Read(path, name) != data) w->Set(path, name, data);
    }
    const std::string params = path + "\\Device Parameters";
    // Only devices with a port get PortName; driverless phones get none.
    if (!k.port_name.empty() && Read(params, "PortName") != k.port_name) {
      w->Set(params, "PortName", k.port_name);
    }
  }
}

// COM numbers held by values this provider does not own.
std::set<int> ForeignComNumbers(const NamedValues& serial,
                                const std::map<std::string, std::string>& owned_serial,
                                const NamedValues& arbiter,
                                const std::map<std::string, std::string>& owned_arbiter) {
  std::set<int> foreign;
  for (const auto& [name, data] : serial) {
    // A non-positive ComNumberOf result is ignored. SERIALCOMM holds the COM name in its data, the
    // arbiter in its value name, so foreign data "COM7" and a foreign arbiter value "COM9" give
    // {7, 9}.
    if (!owned_serial.count(name) && hwkeys::ComNumberOf(data) > 0) {
      foreign.insert(hwkeys::ComNumberOf(data));
    }
  }
  for (const auto& [name, data] : arbiter) {
    if (!owned_arbiter.count(name) && hwkeys::ComNumberOf(name) > 0) {
      foreign.insert(hwkeys::ComNumberOf(name));
    }
  }
  return foreign;
}

std::vector<int> ComNumbersFor(const sysfs::ScanResult& scan, const std::set<int>& foreign,
                               Writer* w) {
  std::map<std::string, int> known;
  for (const auto& [id, port] : ReadAll(kComNumbersKey)) known[id] = hwkeys::ComNumberOf(port);
  // The snapshot lets only new or changed mappings be written.
  const std::map<std::string, int> before = known;
  // known may come back with new or changed mappings, which the loop below writes.
  std::vector<int> com = hwkeys::AssignComNumbers(scan.ports, &known, foreign);
  for (const auto& [id, n] : known) {
    auto it = before.find(id);
    if (it == before.end() || it->second != n) w->Set(kComNumbersKey, id, ComName(n));
  }
  return com;
}

}  // namespace

HardwareKeysResult RefreshHardwareKeys(const std::string& sysfs_root,
                                       const std::string& consoles_file) {
  HardwareKeysResult result;
  Writer w{&result};
  const sysfs::ScanResult scan =
      sysfs::ScanSerialDevices(sysfs_root, sysfs::ParseConsoles(ReadFile(consoles_file)));
  result.ports = static_cast<int>(scan.ports.size());

  HardwareKeysLock lock;
  // Without the lock nothing is read or written, but ports is still reported.
  if (!lock.held()) {
    result.error = reg::kStoreFailed;
    result.message = lock.error();
    return result;
  }
  // Pruning comes first, so the registrations it removes are not read as foreign values below.
  result.changes += PruneDeadRegistrations();

  auto owned_serial = StillOwned(kOwnedSerialKey, kSerialCommKey, &w);
  auto owned_arbiter = StillOwned(kOwnedArbiterKey, kComNameArbiterKey, &w);
  const NamedValues serial = ReadAll(kSerialCommKey);
  const NamedValues arbiter = ReadAll(kComNameArbiterKey);

  const std::vector<int> com =
      ComNumbersFor(scan, ForeignComNumbers(serial, owned_serial, arbiter, owned_arbiter), &w);
  const std::vector<std::string> names =
      hwkeys::AssignDeviceNames(scan.ports, ForeignNames(serial, owned_serial));

  std::map<std::string, std::string> want_serial, want_arbiter;
  // com and names are indexed like scan.ports. SERIALCOMM maps each device name to its COM name,
  // and the arbiter maps the COM name to the /dev path.
  for (size_t i = 0; i < scan.ports.size(); ++i) {
    const std::string port = ComName(com[i]);
    want_serial[names[i]] = port;
    want_arbiter[port] = scan.ports[i].dev_path;
  }
  ApplyValues(kSerialCommKey, kOwnedSerialKey, owned_serial, want_serial, &w);
  ApplyValues(kComNameArbiterKey, kOwnedArbiterKey, owned_arbiter, want_arbiter, &w);
  ApplyUsbKeys(DesiredUsbKeys(scan, com), &w);
  return result;
}

}  // namespace platform
