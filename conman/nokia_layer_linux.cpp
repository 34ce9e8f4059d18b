/*
 * Implements the provider interface by reading sysfs under a configurable root and, optionally,
 * BlueZ. Each ConnectedDevices call rebuilds the list from scratch: first the USB device folders
 * whose idVendor passes MakerVendor, then the network interfaces of the two phonet types traced
 * back to their USB device folder, then paired Bluetooth devices. A set of resolved paths keeps a
 * USB device that shows up both ways from being listed twice. Initialise, Version and
 * MediaMonitoring keep no state and report success, and the reported version is high enough for
 * the layer's monitoring check to pass.
 */
#include "conman/nokia_layer_linux.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <set>
#include <vector>

#include "common/phone_subs.h"
#include "conman/bd_addr_prefixes.h"
#include "platform/bluez/bd_address.h"
#include "platform/bluez/bluez_client.h"

namespace conman {

namespace {

// ARPHRD_PHONET and ARPHRD_PHONET_PIPE.
constexpr int kPhonetType = 820;
constexpr int kPhonetPipeType = 821;

// Trailing CR and spaces are stripped; a missing file yields an empty string, which callers treat
// as an absent attribute.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// An unreadable directory gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The comparison is case-insensitive, so an uppercase id such as "04E8" matches too.
bool MakerVendor(const std::string& vendor) {
  const std::string v = Lower(vendor);
  return v == "0421" || v == "04e8";
}

// The USB device folder (with idVendor) at or above a sysfs path.
std::string UsbDeviceOf(std::string path) {
  // Climbs at most eight levels, cutting the last path component each time, and gives an empty
  // string when no idVendor file turns up.
  for (int up = 0; up < 8 && path.size() > 1; ++up) {
    std::ifstream probe(path + "/idVendor");
    if (probe) return path;
    path = path.substr(0, path.rfind('/'));
  }
  return "";
}

NokiaDevice UsbDevice(const std::string& dir) {
  NokiaDevice d;
  const std::string maker = ReadLine(dir + "/manufacturer");
  std::string product = ReadLine(dir + "/product");
  // Without a product name, the label is built from idProduct instead.
  if (product.empty()) product = "USB phone " + ReadLine(dir + "/idProduct");
  const bool named = Lower(product).find("nokia") != std::string::npos ||
                     Lower(product).find("samsung") != std::string::npos;
  // The manufacturer is prefixed only when the product lacks both maker words, e.g. manufacturer
  // "Acme" with product "X1" gives "Acme X1".
  d.device_name = named || maker.empty() ? product : maker + " " + product;
  d.friendly_name = d.device_name;
  d.medium = kMediumUsb;
  d.serial = ReadLine(dir + "/serial");
  return d;
}

class LinuxProvider : public NokiaConnectivity {
 public:
  LinuxProvider(std::string sysfs_root, bool bluez)
      : sysfs_root_(std::move(sysfs_root)), bluez_(bluez) {}

  void Initialise(int32_t* result) override { *result = 0; }
  void Version(float* version) override { *version = kLinuxNokiaVersion; }
  void MediaMonitoring(int32_t, int32_t, int32_t* result) override { *result = 0; }

  void ConnectedDevices(std::vector<NokiaDevice>* devices, int32_t* result) override {
    devices->clear();
    *result = 0;
    std::set<std::string> seen;
    const std::string usb = sysfs_root_ + "/bus/usb/devices";
    for (const std::string& name : Entries(usb)) {
      const std::string dir = usb + "/" + name;
      // Stores the resolved path in seen, so the phonet pass below, which stores UsbDeviceOf of a
      // resolved path, skips devices already listed.
      if (!MakerVendor(ReadLine(dir + "/idVendor")) || !seen.insert(Real(dir)).second) continue;
      devices->push_back(UsbDevice(dir));
    }
    const std::string net = sysfs_root_ + "/class/net";
    for (const std::string& name : Entries(net)) {
      // atoi gives 0 for a missing type file, and 0 matches neither phonet type.
      const int type = std::atoi(ReadLine(net + "/" + name + "/type").c_str());
      if (type != kPhonetType && type != kPhonetPipeType) continue;
      const std::string dir = UsbDeviceOf(Real(net + "/" + name + "/device"));
      if (dir.empty() || !seen.insert(dir).second) continue;
      NokiaDevice d = UsbDevice(dir);
      // These devices bypassed the vendor check, so the prefix is added whenever their name lacks
      // it.
      if (Lower(d.device_name).find("nokia") == std::string::npos) {
        d.device_name = "Nokia " + d.device_name;
        d.friendly_name = d.device_name;
      }
      devices->push_back(d);
    }
    if (bluez_) AddBluetooth(devices);
  }

 private:
  std::string Real(const std::string& path) const {
    char buffer[PATH_MAX];
    // Falls back to the unresolved path when realpath fails.
    return realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
  }

  static void AddBluetooth(std::vector<NokiaDevice>* out) {
    bluez::Client client;
    std::vector<bluez::Adapter> adapters;
    std::vector<bluez::Device> devices;
    std::string error;
    // A failed listing adds nothing and leaves the sysfs results in place.
    if (!client.List(&adapters, &devices, &error)) return;
    for (const bluez::Device& b : devices) {
      const std::string address = bluez::HelperAddressFromBluez(b.address);
      // Skips unpaired devices and addresses the helper conversion turns into an empty string; a
      // device then qualifies by the phone type of its address prefix or by its name.
      if (!b.paired || address.empty()) continue;
      const int32_t type = GetPhoneTypeFromBdAddr(address);
      const std::string name = Lower(b.name);
      const bool nokia = type == common::kPhoneNokia || name.find("nokia") != std::string::npos;
      const bool samsung =
          type == common::kPhoneSamsung || name.find("samsung") != std::string::npos;
      if (!nokia && !samsung) continue;
      NokiaDevice d;
      d.device_name = b.name;
      d.friendly_name = b.name;
      d.medium = kMediumBluetooth;
      d.address = address;
      out->push_back(d);
    }
  }

  std::string sysfs_root_;
  bool bluez_;
};

}  // namespace

std::unique_ptr<NokiaConnectivity> MakeLinuxNokiaProvider(const std::string& sysfs_root,
                                                          bool bluez) {
  return std::make_unique<LinuxProvider>(sysfs_root, bluez);
}

}  // namespace conman
