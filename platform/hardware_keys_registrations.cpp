#include "platform/hardware_keys_registrations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/com_name.h"
#include "platform/hardware_keys.h"
#include "platform/hardware_keys_internal.h"
#include "platform/hardware_keys_lock.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace platform {
namespace {

namespace reg = registry;

constexpr int kHighestCom = 255;
// Bounds the walks over a family's names.
constexpr int kMostNamesOfAFamily = 4096;

std::string Text(const reg::Value& v) {
  std::string s = v.data;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool ReadText(const std::string& key, const std::string& name, std::string* out) {
  reg::Value v;
  if (reg::QueryValue(reg::kLocalMachine, key, name, &v) != reg::kSuccess) return false;
  *out = Text(v);
  return true;
}

bool Exists(const std::string& key, const std::string& name) {
  std::string unused;
  return ReadText(key, name, &unused);
}

std::vector<std::pair<std::string, std::string>> ReadAll(const std::string& key) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string name;
  for (uint32_t i = 0; reg::EnumValue(reg::kLocalMachine, key, i, &name) == reg::kSuccess; ++i) {
    std::string data;
    if (ReadText(key, name, &data)) out.emplace_back(name, data);
  }
  return out;
}

// The owner record of a registration: "<pid> <start time> <path>".
struct Owner {
  int32_t pid = 0;
  uint64_t start_time = 0;
  std::string path;
};

std::string FormatOwner(const Owner& o) {
  return std::to_string(o.pid) + " " + std::to_string(o.start_time) + " " + o.path;
}

bool ParseOwner(const std::string& text, Owner* o) {
  std::istringstream in(text);
  if (!(in >> o->pid >> o->start_time)) return false;
  in.get();
  std::getline(in, o->path);
  return o->pid > 0;
}

// A value without an owner record whose pseudo-terminal is gone was left by
// a program that could not clean up; real devices' values are never touched.
bool IsStalePty(const std::string& path) {
  struct stat st {};
  return path.rfind("/dev/pts/", 0) == 0 && stat(path.c_str(), &st) != 0;
}

// The SERIALCOMM value holding `com`, if any.
std::string SerialCommNameOf(const std::string& com) {
  for (const auto& [name, data] : ReadAll(kSerialCommKey)) {
    if (data == com) return name;
  }
  return "";
}

bool KeptForADevice(const std::string& com) {
  for (const auto& [id, data] : ReadAll(hwkeys::kComNumbersKey)) {
    if (data == com) return true;
  }
  return false;
}

bool OwnedByRefresh(const std::string& device_name) {
  return Exists(hwkeys::kOwnedSerialKey, device_name);
}

// Deletes SERIALCOMM `name` and moves the last registered name of its
// family into the gap. Returns the number of values changed.
int RemoveSerialCommName(const std::string& name) {
  reg::DeleteValue(reg::kLocalMachine, kSerialCommKey, name);
  int changes = 1;
  for (const hwkeys::Family& family : hwkeys::AllFamilies()) {
    int index = -1;
    for (int i = family.first; i < kMostNamesOfAFamily; ++i) {
      if (hwkeys::DeviceName(family, i) == name) {
        index = i;
        break;
      }
      if (!Exists(kSerialCommKey, hwkeys::DeviceName(family, i))) break;
    }
    if (index < 0) continue;
    int last = index;
    while (last + 1 < kMostNamesOfAFamily &&
           Exists(kSerialCommKey, hwkeys::DeviceName(family, last + 1))) {
      ++last;
    }
    // The refresh renumbers its own devices itself; only a registered
    // port's name is ours to move.
    while (last > index && OwnedByRefresh(hwkeys::DeviceName(family, last))) --last;
    std::string data;
    if (last > index && ReadText(kSerialCommKey, hwkeys::DeviceName(family, last), &data)) {
      reg::SetValue(reg::kLocalMachine, kSerialCommKey, name, reg::kString, data);
      reg::DeleteValue(reg::kLocalMachine, kSerialCommKey, hwkeys::DeviceName(family, last));
      changes += 2;
    }
    break;
  }
  return changes;
}

// Removes what a registration of `com` on `path` wrote, as long as the
// number is still mapped to that path (or no longer mapped at all).
int RemoveRegistration(int com, const std::string& path) {
  const std::string com_name = ComName(com);
  int changes = 0;
  std::string mapped;
  if (ReadText(kComNameArbiterKey, com_name, &mapped)) {
    if (mapped != path) return 0;  // someone else's port now
    reg::DeleteValue(reg::kLocalMachine, kComNameArbiterKey, com_name);
    ++changes;
  }
  const std::string name = SerialCommNameOf(com_name);
  if (!name.empty()) changes += RemoveSerialCommName(name);
  return changes;
}

int PruneDead() {
  int changes = 0;
  for (const auto& [com_name, text] : ReadAll(hwkeys::kRegisteredKey)) {
    Owner owner;
    const bool valid = ParseOwner(text, &owner);
    if (valid && process::IsRunning(owner.pid, owner.start_time)) continue;
    if (valid) changes += RemoveRegistration(hwkeys::ComNumberOf(com_name), owner.path);
    reg::DeleteValue(reg::kLocalMachine, hwkeys::kRegisteredKey, com_name);
    ++changes;
  }
  return changes;
}

// Free: no port maps it and no SERIALCOMM value holds it. An unowned
// mapping to a vanished pseudo-terminal is cleared on the way.
bool ComIsFree(int n, bool avoid_kept) {
  const std::string com = ComName(n);
  if (avoid_kept && KeptForADevice(com)) return false;
  std::string path;
  if (ReadText(kComNameArbiterKey, com, &path)) {
    if (Exists(hwkeys::kRegisteredKey, com) || !IsStalePty(path)) return false;
    RemoveRegistration(n, path);
    return true;
  }
  return SerialCommNameOf(com).empty();
}

}  // namespace

bool RegisterPort(const hwkeys::Family& family, int wanted_com, const std::string& path,
                  PortRegistration* out, std::string* error) {
  HardwareKeysLock lock;
  if (!lock.held()) {
    *error = lock.error();
    return false;
  }
  PruneDead();
  int com = wanted_com;
  if (com > 0) {
    if (!ComIsFree(com, false)) {
      *error = ComName(com) + " is already taken; choose another number or leave --com out";
      return false;
    }
  } else {
    for (com = 1; com <= kHighestCom && !ComIsFree(com, true); ++com) {
    }
    if (com > kHighestCom) {
      *error = "no free COM number up to COM" + std::to_string(kHighestCom) +
               "; end a simulator or remove ports you no longer need";
      return false;
    }
  }
  int index = family.first;
  while (index < kMostNamesOfAFamily && Exists(kSerialCommKey, hwkeys::DeviceName(family, index)))
    ++index;
  const std::string com_name = ComName(com);
  const std::string device = hwkeys::DeviceName(family, index);
  const Owner owner{getpid(), process::StartTime(getpid()), path};
  // The owner record first: a registration never exists without one.
  if (reg::SetValue(reg::kLocalMachine, hwkeys::kRegisteredKey, com_name, reg::kString,
                    FormatOwner(owner)) != reg::kSuccess ||
      reg::SetValue(reg::kLocalMachine, kComNameArbiterKey, com_name, reg::kString, path) !=
          reg::kSuccess ||
      reg::SetValue(reg::kLocalMachine, kSerialCommKey, device, reg::kString, com_name) !=
          reg::kSuccess) {
    RemoveRegistration(com, path);
    reg::DeleteValue(reg::kLocalMachine, hwkeys::kRegisteredKey, com_name);
    *error = "cannot write the registry store " + reg::StorePath() +
             "; check that it is yours and writable";
    return false;
  }
  out->com = com;
  out->device_name = device;
  out->path = path;
  return true;
}

void UnregisterPort(const PortRegistration& r) {
  if (r.com <= 0) return;
  HardwareKeysLock lock;
  if (!lock.held()) return;  // the owner record lets the next refresh clean up
  const std::string com_name = ComName(r.com);
  Owner owner;
  std::string text;
  // Only our own registration: the number may belong to someone else by now.
  if (ReadText(hwkeys::kRegisteredKey, com_name, &text) &&
      (!ParseOwner(text, &owner) || owner.pid != getpid() || owner.path != r.path)) {
    return;
  }
  RemoveRegistration(r.com, r.path);
  reg::DeleteValue(reg::kLocalMachine, hwkeys::kRegisteredKey, com_name);
}

int PruneDeadRegistrations() {
  HardwareKeysLock lock;
  return lock.held() ? PruneDead() : 0;
}

}  // namespace platform
