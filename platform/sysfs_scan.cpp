/*
 * Builds a list of serial ports from a sysfs tree, and a list of phone-maker USB devices that have
 * no tty. ScanSerialDevices lists class/tty and sorts the names with TtyNameLess. It skips
 * consoles and hands each remaining name to ClassifyTty, which picks rfcomm or ircomm by name
 * prefix; otherwise it resolves the device link and tries ClassifyUsb before ClassifyUart. Every
 * attribute is read through ReadAttr, so a missing file reads as an empty string rather than an
 * error. Bus paths of USB devices that got a tty are collected in the first pass, and the second
 * pass over bus/usb/devices uses them to leave those devices out of driverless_phones.
 */
#include "platform/sysfs_scan.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::sysfs {
namespace fs = std::filesystem;

// Only the first line counts, with spaces, tabs and carriage returns cut from both ends, so "
// 0403\r" gives "0403". A missing file, an empty file or a blank-only line all give "".
std::string ReadAttr(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

namespace {

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Name of the driver a sysfs device is bound to ("" when none).
std::string DriverOf(const fs::path& device) {
  std::error_code ec;
  // The target's last component is taken as the driver name. Any error, including a missing driver
  // link, gives "".
  const fs::path target = fs::read_symlink(device / "driver", ec);
  return ec ? "" : target.filename().string();
}

// Resolved path of a sysfs link or folder; empty on failure.
fs::path Resolve(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? fs::path() : r;
}

// Both attributes must be present; a folder with only one of them does not count as a USB device.
bool IsUsbDevice(const fs::path& dir) {
  return Exists(dir / "idVendor") && Exists(dir / "idProduct");
}

UsbInfo ReadUsbDevice(const fs::path& dev) {
  UsbInfo u;
  u.vendor_id = ReadAttr(dev / "idVendor");
  u.product_id = ReadAttr(dev / "idProduct");
  u.serial = ReadAttr(dev / "serial");
  u.manufacturer = ReadAttr(dev / "manufacturer");
  u.product = ReadAttr(dev / "product");
  u.bus_path = dev.filename().string();
  // A missing or unparsable bNumInterfaces gives 0 from atoi, so composite is set only for a value
  // of 2 or more.
  u.composite = std::atoi(ReadAttr(dev / "bNumInterfaces").c_str()) > 1;
  // ClassifyUsb replaces this with the interface's bInterfaceNumber when it can read one; devices
  // read for driverless_phones keep "00".
  u.interface_number = "00";
  return u;
}

// Walks up from a tty's device to the USB device above it. `iface` receives
// the folder just below the USB device (the interface).
bool FindUsbAncestor(const fs::path& start, const fs::path& root, fs::path* usb, fs::path* iface) {
  fs::path below;
  // Stops at root, at an empty path or at the filesystem top (where parent_path returns the path
  // itself), so nothing above root is matched. If start is itself the USB device, iface stays
  // empty.
  for (fs::path p = start; !p.empty() && p != root && p != p.parent_path(); p = p.parent_path()) {
    if (IsUsbDevice(p)) {
      *usb = p;
      *iface = below;
      return true;
    }
    // Remembers the folder just walked, which becomes iface when its parent turns out to be the
    // USB device.
    below = p;
  }
  return false;
}

bool ClassifyUsb(const fs::path& entry, const fs::path& device, const fs::path& root,
                 SerialDevice* out) {
  fs::path usb_dev, iface;
  if (!FindUsbAncestor(device, root, &usb_dev, &iface)) return false;
  out->usb = ReadUsbDevice(usb_dev);
  if (!iface.empty()) {
    const std::string num = ReadAttr(iface / "bInterfaceNumber");
    if (!num.empty()) out->usb.interface_number = num;
  }
  out->driver = DriverOf(entry / "device");
  // The port counts as ACM if either the tty name or the bound driver says so; any other tty under
  // a USB device is treated as a USB-serial adapter.
  const bool acm = StartsWith(out->tty, "ttyACM") || out->driver == "cdc_acm";
  out->kind = acm ? TtyKind::kUsbAcm : TtyKind::kUsbSerial;
  // A missing port_number gives usb_port 0 and "0" in the stable id.
  const std::string port_number = ReadAttr(entry / "device" / "port_number");
  out->usb_port = std::atoi(port_number.c_str());
  // With no serial number, the bus path is used instead, prefixed with "@". For example, the
  // test's ACM device on 1-3 gives "usb:0fce:d0e1:@1-3:01:0".
  const std::string who = out->usb.serial.empty() ? "@" + out->usb.bus_path : out->usb.serial;
  out->stable_id = "usb:" + out->usb.vendor_id + ":" + out->usb.product_id + ":" + who + ":" +
                   out->usb.interface_number + ":" + (port_number.empty() ? "0" : port_number);
  return true;
}

bool ClassifyUart(const fs::path& entry, const fs::path& root, SerialDevice* out) {
  // An empty type is rejected the same as type 0.
  const std::string type = ReadAttr(entry / "type");
  // A ttyS whose type is 0 has no UART behind it (a reserved minor number).
  if (type.empty() || std::atoi(type.c_str()) == 0) return false;
  out->kind = TtyKind::kUart;
  // The bus driver sits a few parents up on newer kernels (port -> serial).
  const fs::path device = Resolve(entry / "device");
  std::string driver;
  // Walks from the resolved device toward root and keeps the first driver name that is not "port".
  // If no folder on the way has a driver, the driver stays empty.
  for (fs::path p = device; !p.empty() && p != root && driver.empty(); p = p.parent_path()) {
    const std::string d = DriverOf(p);
    if (d != "port") driver = d;
    if (p == p.parent_path()) break;
  }
  out->driver = driver;
  // The device path relative to root, e.g. "devices/pnp0/00:02/00:02:0/00:02:0.0", ties the id to
  // the hardware position rather than the tty number. Without a device link, the tty name is used.
  const std::string by_path =
      device.empty() ? out->tty : device.lexically_relative(root).generic_string();
  out->stable_id = "uart:" + by_path;
  return true;
}

}  // namespace

// Keeps the first whitespace-separated word of each line. Blank lines add nothing, and duplicate
// names collapse in the set.
std::set<std::string> ParseConsoles(const std::string& text) {
  std::set<std::string> names;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name;
    if (words >> name) names.insert(name);
  }
  return names;
}

bool ClassifyTty(const std::string& sysfs_root, const std::string& tty, SerialDevice* out) {
  // The root is canonicalised so the canonical device paths can be compared with it and made
  // relative to it. A name containing '/' is refused so the entry cannot leave class/tty.
  const fs::path root = Resolve(sysfs_root);
  if (root.empty() || tty.empty() || tty.find('/') != std::string::npos) return false;
  const fs::path entry = root / "class" / "tty" / tty;
  if (!Exists(entry)) return false;
  // The result is built in a local and moved into *out only on success, so a rejected tty leaves
  // *out unchanged.
  SerialDevice d;
  d.tty = tty;
  d.dev_path = "/dev/" + tty;
  // rfcomm and ircomm entries are classified by name alone, without resolving a device link.
  if (StartsWith(tty, "rfcomm")) {
    d.kind = TtyKind::kRfcomm;
    d.driver = "rfcomm";
    const std::string address = ReadAttr(entry / "address");
    const std::string channel = ReadAttr(entry / "channel");
    // With an address, the test gives "rfcomm:00:1E:3A:11:22:33:1". An empty channel still leaves
    // the trailing colon.
    d.stable_id = address.empty() ? "rfcomm:" + tty : "rfcomm:" + address + ":" + channel;
  } else if (StartsWith(tty, "ircomm")) {
    d.kind = TtyKind::kIrcomm;
    d.driver = "ircomm";
    d.stable_id = "ircomm:" + tty;
  } else {
    const fs::path device = Resolve(entry / "device");
    if (device.empty()) return false;  // virtual ttys: consoles, ptmx, ttyprintk
    // USB is tried first. Only a tty with no USB device above it reaches the UART check, and a tty
    // that fails both is dropped.
    if (!ClassifyUsb(entry, device, root, &d) && !ClassifyUart(entry, root, &d)) return false;
  }
  *out = std::move(d);
  return true;
}

// Splits each name into the text before its trailing digits and their value (-1 when there are
// none), then compares the pairs: ("ttyUSB",2) sorts before ("ttyUSB",10). Equal pairs, such as
// ttyS01 and ttyS1, fall back to plain string order so the ordering stays strict.
bool TtyNameLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // -1 makes a bare prefix sort before the same prefix with any number, so "tty" comes before
    // "tty0".
    const long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
    return std::make_pair(s.substr(0, i), n);
  };
  const auto sa = split(a), sb = split(b);
  if (sa != sb) return sa < sb;
  return a < b;
}

bool IsPhoneMakerVendor(const std::string& vendor_id) {
  // Nokia, Sony Ericsson, Sony, Siemens (two ids), Motorola, Samsung, LG.
  static const std::set<std::string> kPhoneMakers = {"0421", "0fce", "054c", "11f5",
                                                     "0681", "22b8", "04e8", "1004"};
  // Lower-cased first because the set holds lower-case ids, so "0FCE" matches.
  std::string v = vendor_id;
  std::transform(v.begin(), v.end(), v.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return kPhoneMakers.count(v) > 0;
}

ScanResult ScanSerialDevices(const std::string& sysfs_root, const std::set<std::string>& consoles) {
  ScanResult result;
  std::error_code ec;
  std::vector<std::string> names;
  // If class/tty is missing or unreadable, ec is set and the body never runs, which leaves ports
  // empty.
  for (fs::directory_iterator it(fs::path(sysfs_root) / "class" / "tty", ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorting here fixes the order of ports, since directory_iterator order is unspecified.
  std::sort(names.begin(), names.end(), TtyNameLess);
  std::set<std::string> usb_with_tty;
  for (const std::string& name : names) {
    if (consoles.count(name)) continue;
    SerialDevice d;
    if (!ClassifyTty(sysfs_root, name, &d)) continue;
    // Records the bus path of every USB device that got a tty, for the second pass.
    if (!d.usb.bus_path.empty()) usb_with_tty.insert(d.usb.bus_path);
    result.ports.push_back(std::move(d));
  }
  // ec is reused; clearing it lets the second listing run even when the first one failed.
  ec.clear();
  for (fs::directory_iterator it(fs::path(sysfs_root) / "bus" / "usb" / "devices", ec), end;
       !ec && it != end; it.increment(ec)) {
    // The resolved folder's name is the bus path that is compared against usb_with_tty. Entries
    // without idVendor and idProduct are skipped.
    const fs::path dev = Resolve(it->path());
    if (dev.empty() || !IsUsbDevice(dev)) continue;
    UsbInfo u = ReadUsbDevice(dev);
    if (!IsPhoneMakerVendor(u.vendor_id) || usb_with_tty.count(u.bus_path)) continue;
    result.driverless_phones.push_back(std::move(u));
  }
  // Sorted by bus path as a plain string, so the result does not depend on directory order.
  std::sort(result.driverless_phones.begin(), result.driverless_phones.end(),
            [](const UsbInfo& a, const UsbInfo& b) { return a.bus_path < b.bus_path; });
  return result;
}

}  // namespace platform::sysfs
