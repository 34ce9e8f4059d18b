/*
 * Binds a phone's Bluetooth address and channel to an rfcomm serial port, either through the
 * kernel or through a simulated table of files used by tests. KernelBinding creates and releases
 * ports with ioctls on a throwaway raw rfcomm socket and finds existing bindings by scanning the
 * tty entries under its sysfs root. After a bind it refreshes the hardware keys, so the new port's
 * COM number can be read at once. SimulatedBinding maps addresses to existing paths listed in a
 * table file and records each bind in a companion ".bound" file, so the state outlives the binding
 * object. MakeRfcommBinding picks the simulated binding whenever the kRfcommSimEnv variable is set
 * and not empty, and ComNumberOfPath maps a port's path back to its COM number through the
 * registry.
 */
#include "platform/bluez/rfcomm_binding.h"

#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/regedit.h"
#include "platform/bluez/sdp.h"
#include "platform/hardware_keys.h"
#include "platform/hardware_keys_names.h"

namespace bluez {

namespace {

// The kernel's rfcomm TTY interface (include/net/bluetooth/rfcomm.h); the
// Bluetooth development headers are not needed for these few numbers.
constexpr int kAfBluetooth = 31;
constexpr int kBtProtoRfcomm = 3;
constexpr unsigned long kRfcommCreateDev = _IOW('R', 200, int);
constexpr unsigned long kRfcommReleaseDev = _IOW('R', 201, int);
// The phone's service list is asked for at most this long.
constexpr int kSdpTimeoutMs = 5000;

#pragma pack(push, 1)
// Packed so that no padding lies between the fields. This buffer is passed as is to the create and
// release ioctls.
struct RfcommDevReq {
  int16_t dev_id;
  uint32_t flags;
  uint8_t src[6];  // least significant byte first; zero: any adapter
  uint8_t dst[6];
  uint8_t channel;
};
#pragma pack(pop)

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An empty or all-whitespace input gives "", because find_first_not_of returns npos.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only the first line is read. A missing file gives "", which never equals a valid address.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trimmed(line);
}

// "00:02:EE:12:34:56" -> bytes least significant first; false when malformed.
bool ParseAddress(const std::string& address, uint8_t out[6]) {
  if (address.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    const std::string byte = address.substr(static_cast<size_t>(i) * 3, 2);
    if (!std::isxdigit(static_cast<unsigned char>(byte[0])) ||
        !std::isxdigit(static_cast<unsigned char>(byte[1]))) {
      return false;
    }
    // Pair i goes to out[5 - i]: "00:02:EE:12:34:56" gives out[0] = 0x56 and out[5] = 0x00.
    out[5 - i] = static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16));
  }
  return true;
}

class KernelBinding : public RfcommBinding {
 public:
  explicit KernelBinding(std::string sysfs_root) : sysfs_root_(std::move(sysfs_root)) {}

  std::string Bind(const std::string& address, int channel, std::string* error) override {
    RfcommDevReq req{};
    req.dev_id = -1;  // the kernel picks a free rfcomm number
    req.channel = static_cast<uint8_t>(channel);
    if (!ParseAddress(address, req.dst) || channel < 1 || channel > 30) {
      *error = "not a Bluetooth address and channel: " + address + " " + std::to_string(channel);
      return "";
    }
    // The socket only serves as a handle for the ioctl and is closed at once. errno is saved
    // before close, because close may change it.
    const int fd = socket(kAfBluetooth, SOCK_RAW, kBtProtoRfcomm);
    if (fd < 0) {
      *error = "the kernel offers no rfcomm ports (" + std::string(std::strerror(errno)) +
               "); load the rfcomm module (modprobe rfcomm)";
      return "";
    }
    // On success the ioctl returns the number of the new rfcomm tty, which names the device path.
    const int id = ioctl(fd, kRfcommCreateDev, &req);
    const int saved = errno;
    close(fd);
    if (id < 0) {
      *error = "rfcomm port for " + address + " not bound: " + std::strerror(saved) +
               (saved == EPERM ? " (needs CAP_NET_ADMIN: run as root or grant it)" : "");
      return "";
    }
    // The new tty makes a uevent; the keys are brought in line at once so
    // that its COM number is known now.
    platform::RefreshHardwareKeys(sysfs_root_);
    return "/dev/rfcomm" + std::to_string(id);
  }

  // Asks the phone's service records for the channel of this service class, waiting at most
  // kSdpTimeoutMs.
  int ServiceChannel(const std::string& address, uint16_t service, std::string* error) override {
    return QueryRfcommChannel(address, service, kSdpTimeoutMs, error);
  }

  // When several ttys carry the address, the lowest number is reported, because BoundIds sorts.
  std::string BoundPath(const std::string& address) override {
    const std::vector<int> ids = BoundIds(address);
    return ids.empty() ? "" : "/dev/rfcomm" + std::to_string(ids.front());
  }

  bool Release(const std::string& address, std::string* error) override {
    // Each once: a port still open stays listed until its user closes it.
    for (const int id : BoundIds(address)) {
      const int fd = socket(kAfBluetooth, SOCK_RAW, kBtProtoRfcomm);
      RfcommDevReq req{};
      req.dev_id = static_cast<int16_t>(id);
      // If the socket cannot be opened, errno still holds the socket error, so the message reports
      // that error.
      const bool ok = fd >= 0 && ioctl(fd, kRfcommReleaseDev, &req) == 0;
      const int saved = errno;
      if (fd >= 0) close(fd);
      if (!ok) {
        *error = "rfcomm" + std::to_string(id) + " not released: " + std::strerror(saved);
        return false;
      }
    }
    return true;
  }

 private:
  // The rfcomm ttys whose sysfs `address` is the address, lowest first.
  std::vector<int> BoundIds(const std::string& address) const {
    std::vector<int> ids;
    const std::string dir = sysfs_root_ + "/class/tty";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return ids;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // Only entries named rfcomm followed by a number are kept. The number is read after the
      // six-letter prefix: "rfcomm3" gives 3. A missing class/tty directory gives an empty list.
      if (name.rfind("rfcomm", 0) != 0) continue;
      // The address is compared case-insensitively, because sysfs and BlueZ may write the hex
      // digits in different cases.
      if (Upper(ReadLine(dir + "/" + name + "/address")) != Upper(address)) continue;
      ids.push_back(std::atoi(name.c_str() + 6));
    }
    closedir(d);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::string sysfs_root_;
};

class SimulatedBinding : public RfcommBinding {
 public:
  explicit SimulatedBinding(std::string table) : table_(std::move(table)) {}

  // The steps run in order: table lookup, existence of the port file, then the duplicate check. A
  // port that has vanished therefore fails even when it was bound before.
  std::string Bind(const std::string& address, int channel, std::string* error) override {
    std::string path = Lookup(address);
    if (path.empty()) {
      *error = "no simulated phone answers at " + address + " (not in " + table_ + ")";
      return "";
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      *error = "the simulated phone's port " + path + " is gone: " + std::strerror(errno);
      return "";
    }
    std::vector<std::string> bound = Bound();
    for (const std::string& a : bound) {
      if (a == Upper(address)) return path;
    }
    // Append mode keeps the earlier bindings. The file is created on the first bind, and each line
    // is the upper-cased address and the channel.
    std::ofstream out(table_ + ".bound", std::ios::app);
    out << Upper(address) << " " << channel << "\n";
    if (!out) {
      *error = "cannot write " + table_ + ".bound";
      return "";
    }
    return path;
  }

  // A simulated phone serves its one port on channel 1.
  int ServiceChannel(const std::string&, uint16_t, std::string*) override { return 1; }

  // An address counts as bound only while it appears in ".bound"; the path is then read again from
  // the table.
  std::string BoundPath(const std::string& address) override {
    for (const std::string& a : Bound()) {
      if (a == Upper(address)) return Lookup(address);
    }
    return "";
  }

  // Every line that does not begin with the upper-cased address is kept. If no ".bound" file
  // exists, an empty one is written, so releasing an address that was never bound succeeds.
  bool Release(const std::string& address, std::string* error) override {
    std::vector<std::string> keep;
    std::ifstream in(table_ + ".bound");
    std::string line;
    while (std::getline(in, line)) {
      if (Upper(line).rfind(Upper(address), 0) != 0) keep.push_back(line);
    }
    in.close();
    std::ofstream out(table_ + ".bound", std::ios::trunc);
    for (const std::string& l : keep) out << l << "\n";
    if (!out) {
      *error = "cannot write " + table_ + ".bound";
      return false;
    }
    return true;
  }

 private:
  // The first line whose first word matches the address, ignoring case, gives the path. Lines with
  // fewer than two words are skipped.
  std::string Lookup(const std::string& address) const {
    std::ifstream in(table_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string a;
      std::string path;
      if (words >> a >> path && Upper(a) == Upper(address)) return path;
    }
    return "";
  }

  // Each line's first word is collected upper-cased. A missing file gives an empty list.
  std::vector<std::string> Bound() const {
    std::vector<std::string> out;
    std::ifstream in(table_ + ".bound");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string a;
      if (words >> a) out.push_back(Upper(a));
    }
    return out;
  }

  std::string table_;
};

}  // namespace

std::unique_ptr<RfcommBinding> MakeKernelRfcommBinding(const std::string& sysfs_root) {
  return std::make_unique<KernelBinding>(sysfs_root);
}

std::unique_ptr<RfcommBinding> MakeSimulatedRfcommBinding(const std::string& table_file) {
  return std::make_unique<SimulatedBinding>(table_file);
}

std::unique_ptr<RfcommBinding> MakeRfcommBinding() {
  const char* sim = std::getenv(kRfcommSimEnv);
  // An empty value counts as unset and selects the kernel binding.
  if (sim != nullptr && *sim != '\0') return MakeSimulatedRfcommBinding(sim);
  return MakeKernelRfcommBinding();
}

// Walks the values under the COM name arbiter key by index, stopping at an empty name or "-1". The
// first value whose data equals device_path gives the COM number of that value's name. An empty
// path or no match gives 0.
int ComNumberOfPath(const std::string& device_path) {
  if (device_path.empty()) return 0;
  for (int32_t i = 0;; ++i) {
    const std::string name =
        common::EnumRegValue(common::kHkeyLocalMachine, platform::kComNameArbiterKey, i);
    if (name.empty() || name == "-1") return 0;
    if (common::ReadRegValue(common::kHkeyLocalMachine, platform::kComNameArbiterKey, name) ==
        device_path) {
      return platform::hwkeys::ComNumberOf(name);
    }
  }
}

}  // namespace bluez
