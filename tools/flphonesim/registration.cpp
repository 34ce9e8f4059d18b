#include "tools/flphonesim/registration.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/com_name.h"
#include "platform/registry.h"
#include "platform/session.h"

namespace phonesim {
namespace {

namespace reg = platform::registry;

std::string Text(const reg::Value& v) {
  std::string s = v.data;
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool ReadText(const char* key, const std::string& name, std::string* out) {
  reg::Value v;
  if (reg::QueryValue(reg::kLocalMachine, key, name, &v) != reg::kSuccess) return false;
  *out = Text(v);
  return true;
}

// A pseudo-terminal entry whose device is gone was left by a simulator that
// could not clean up; real devices' entries are never touched.
bool IsStalePty(const std::string& path) {
  struct stat st {};
  return path.rfind("/dev/pts/", 0) == 0 && stat(path.c_str(), &st) != 0;
}

// Holds an exclusive lock on a file in the runtime folder while alive.
class SessionLock {
 public:
  SessionLock() {
    const std::string dir = platform::RuntimeDir();
    if (!platform::EnsurePrivateDir(dir)) return;
    fd_ = open((dir + "/phonesim-ports.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SessionLock() {
    if (fd_ >= 0) close(fd_);
  }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The SERIALCOMM value holding "COM" n, if any.
std::string SerialCommNameOf(const std::string& com) {
  std::string name;
  for (uint32_t i = 0;
       reg::EnumValue(reg::kLocalMachine, kSerialCommKey, i, &name) == reg::kSuccess; ++i) {
    std::string data;
    if (ReadText(kSerialCommKey, name, &data) && data == com) return name;
  }
  return "";
}

void RemoveStale(const std::string& com) {
  const std::string name = SerialCommNameOf(com);
  if (!name.empty()) reg::DeleteValue(reg::kLocalMachine, kSerialCommKey, name);
  reg::DeleteValue(reg::kLocalMachine, kComMapKey, com);
}

// The hardware-keys provider keeps the COM numbers of real devices, also
// while they are unplugged, and records the SERIALCOMM names it wrote.
constexpr char kKeptComNumbersKey[] = "SOFTWARE\\Fernlink\\HardwareKeys\\ComNumbers";
constexpr char kProviderNamesKey[] = "SOFTWARE\\Fernlink\\HardwareKeys\\Owned\\SERIALCOMM";

bool KeptForARealDevice(const std::string& com) {
  std::string name;
  for (uint32_t i = 0;
       reg::EnumValue(reg::kLocalMachine, kKeptComNumbersKey, i, &name) == reg::kSuccess; ++i) {
    std::string data;
    if (ReadText(kKeptComNumbersKey, name, &data) && data == com) return true;
  }
  return false;
}

bool OwnedByProvider(const std::string& device_name) {
  reg::Value v;
  return reg::QueryValue(reg::kLocalMachine, kProviderNamesKey, device_name, &v) == reg::kSuccess;
}

// Free: no mapping (or a stale one) and no SERIALCOMM value naming it.
bool ComIsFree(int n, bool avoid_kept) {
  const std::string com = platform::ComName(n);
  if (avoid_kept && KeptForARealDevice(com)) return false;
  std::string path;
  if (ReadText(kComMapKey, com, &path)) {
    if (!IsStalePty(path)) return false;
    RemoveStale(com);
    return true;
  }
  return SerialCommNameOf(com).empty();
}

}  // namespace

std::string DeviceNameFor(Kind kind, int index) {
  char buf[64];
  switch (kind) {
    case Kind::kUsb:
      snprintf(buf, sizeof buf, "\\Device\\USBSER%03X", index);
      break;
    case Kind::kBluetooth:
      snprintf(buf, sizeof buf, "\\Device\\BthModem%d", index);
      break;
    // Infrared virtual ports are numbered from 1 in eight hex digits, the
    // way the infrared scans read them.
    case Kind::kIrda:
      snprintf(buf, sizeof buf, "\\Device\\%08X", index + 1);
      break;
    case Kind::kSerial:
      snprintf(buf, sizeof buf, "\\Device\\Serial%d", index);
      break;
  }
  return buf;
}

bool RegisterPort(Kind kind, int wanted_com, const std::string& path, PortRegistration* out,
                  std::string* error) {
  SessionLock lock;
  if (!lock.held()) {
    *error = "cannot lock the port table in " + platform::RuntimeDir() + ": " + strerror(errno);
    return false;
  }
  int com = wanted_com;
  if (com > 0) {
    if (!ComIsFree(com, false)) {
      *error =
          platform::ComName(com) + " is already taken; choose another number or leave --com out";
      return false;
    }
  } else {
    for (com = 1; com < 256 && !ComIsFree(com, true); ++com) {
    }
    if (com >= 256) {
      *error = "no free COM number below 256";
      return false;
    }
  }
  int index = 0;
  std::string data;
  while (ReadText(kSerialCommKey, DeviceNameFor(kind, index), &data)) ++index;
  const std::string com_name = platform::ComName(com);
  const std::string device = DeviceNameFor(kind, index);
  if (reg::SetValue(reg::kLocalMachine, kComMapKey, com_name, reg::kString, path) !=
          reg::kSuccess ||
      reg::SetValue(reg::kLocalMachine, kSerialCommKey, device, reg::kString, com_name) !=
          reg::kSuccess) {
    reg::DeleteValue(reg::kLocalMachine, kComMapKey, com_name);
    *error = "cannot write the registry store " + reg::StorePath();
    return false;
  }
  out->com = com;
  out->device_name = device;
  out->path = path;
  return true;
}

void UnregisterPort(const PortRegistration& r) {
  if (r.com <= 0) return;
  SessionLock lock;
  const std::string com = platform::ComName(r.com);
  std::string data;
  if (ReadText(kComMapKey, com, &data) && data == r.path) {
    reg::DeleteValue(reg::kLocalMachine, kComMapKey, com);
  }
  // Found by its data: another simulator's exit may have renamed it.
  const std::string name = SerialCommNameOf(com);
  if (name.empty()) return;
  reg::DeleteValue(reg::kLocalMachine, kSerialCommKey, name);
  // Discovery stops at the first missing number of a kind: move the last
  // device of the kind into the gap.
  for (Kind kind : {Kind::kUsb, Kind::kBluetooth, Kind::kIrda, Kind::kSerial}) {
    int index = -1;
    for (int i = 0; i < 4096; ++i) {
      if (DeviceNameFor(kind, i) == name) {
        index = i;
        break;
      }
      if (!ReadText(kSerialCommKey, DeviceNameFor(kind, i), &data)) break;
    }
    if (index < 0) continue;
    int last = index;
    while (ReadText(kSerialCommKey, DeviceNameFor(kind, last + 1), &data)) ++last;
    // The provider renumbers its own devices when it refreshes; only
    // another simulator's entry is ours to move.
    while (last > index && OwnedByProvider(DeviceNameFor(kind, last))) --last;
    if (last > index && ReadText(kSerialCommKey, DeviceNameFor(kind, last), &data)) {
      reg::SetValue(reg::kLocalMachine, kSerialCommKey, name, reg::kString, data);
      reg::DeleteValue(reg::kLocalMachine, kSerialCommKey, DeviceNameFor(kind, last));
    }
    return;
  }
}

}  // namespace phonesim
