/*
 * Builds a temporary tree laid out like sysfs for serial devices: each tty has a folder with its
 * dev file below a device folder, device and driver symlinks, and a class/tty link pointing at it,
 * and USB devices also get a bus/usb/devices link. Every path handed to the private helpers is
 * relative to root_, Write and Link create parent folders on demand, and the whole tree is deleted
 * with the object. Filesystem errors are swallowed through error_code, except a failed mkdtemp or
 * symlink, which are reported to the running test.
 */
#include "tests/support/fake_sysfs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fltest {
namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() {
  char tmpl[] = "/tmp/flsysfs-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (dir == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // root_ stays empty, which the destructor checks before removing anything.
    return;
  }
  root_ = dir;
  std::error_code ec;
  fs::create_directories(root_ + "/class/tty", ec);
  fs::create_directories(root_ + "/bus/usb/devices", ec);
}

FakeSysfs::~FakeSysfs() {
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
}

void FakeSysfs::Write(const std::string& rel, const std::string& text) {
  const fs::path p = fs::path(root_) / rel;
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  // Each file holds the text followed by a newline.
  std::ofstream(p) << text << "\n";
}

void FakeSysfs::Link(const std::string& rel_link, const std::string& rel_target) {
  const fs::path link = fs::path(root_) / rel_link;
  std::error_code ec;
  fs::create_directories(link.parent_path(), ec);
  // Relative targets, as the kernel writes them.
  const fs::path target = (fs::path(root_) / rel_target).lexically_relative(link.parent_path());
  // Removing first lets a link be made again over an existing one; otherwise the symlink call
  // would fail with the path already taken.
  fs::remove(link, ec);
  fs::create_directory_symlink(target, link, ec);
  if (ec) ADD_FAILURE() << "symlink " << link << ": " << ec.message();
}

void FakeSysfs::Remove(const std::string& rel) {
  std::error_code ec;
  fs::remove_all(fs::path(root_) / rel, ec);
}

std::string FakeSysfs::UsbDir(const std::string& bus_path) const {
  // Every USB device sits under the same host controller folder, e.g. bus path 1-2 gives
  // devices/pci0000:00/0000:00:14.0/usb1/1-2.
  return "devices/pci0000:00/0000:00:14.0/usb1/" + bus_path;
}

void FakeSysfs::AddUart(const std::string& tty, int type, const std::string& pnp_id) {
  // For pnp_id 00:01 the device folder is devices/pnp0/00:01/00:01:0/00:01:0.0, and the tty folder
  // sits below it in tty/<name>.
  const std::string dev = "devices/pnp0/" + pnp_id + "/" + pnp_id + ":0/" + pnp_id + ":0.0";
  const std::string ttydir = dev + "/tty/" + tty;
  Write(ttydir + "/type", std::to_string(type));
  Write(ttydir + "/dev", "4:64");
  Link(ttydir + "/device", dev);
  Link(dev + "/driver", "bus/serial-base/drivers/port");
  Link("devices/pnp0/" + pnp_id + "/driver", "bus/pnp/drivers/serial");
  Link("class/tty/" + tty, ttydir);
}

void FakeSysfs::AddUsbDevice(const std::string& bus_path, const std::string& vid,
                             const std::string& pid, const std::string& serial,
                             const std::string& manufacturer, const std::string& product,
                             int interfaces) {
  const std::string dev = UsbDir(bus_path);
  Write(dev + "/idVendor", vid);
  Write(dev + "/idProduct", pid);
  if (!serial.empty()) Write(dev + "/serial", serial);
  Write(dev + "/manufacturer", manufacturer);
  Write(dev + "/product", product);
  Write(dev + "/bNumInterfaces", " " + std::to_string(interfaces));
  Link("bus/usb/devices/" + bus_path, dev);
}

void FakeSysfs::AddUsbSerialTty(const std::string& bus_path, const std::string& tty,
                                const std::string& driver, int iface) {
  // Interface folders are named <bus path>:1.<iface>, e.g. 1-2:1.0, and bInterfaceNumber holds the
  // same number as two hex digits, e.g. 10 becomes 0a.
  const std::string itf = UsbDir(bus_path) + "/" + bus_path + ":1." + std::to_string(iface);
  char num[8];
  snprintf(num, sizeof num, "%02x", iface);
  Write(itf + "/bInterfaceNumber", num);
  Link(itf + "/driver", "bus/usb/drivers/" + driver);
  // A port folder sits between interface and tty, so the tty's device link points at the
  // usb-serial port rather than at the interface.
  const std::string port = itf + "/" + tty;
  Write(port + "/port_number", "0");
  Link(port + "/driver", "bus/usb-serial/drivers/" + driver);
  Write(port + "/tty/" + tty + "/dev", "188:0");
  Link(port + "/tty/" + tty + "/device", port);
  Link("class/tty/" + tty, port + "/tty/" + tty);
}

void FakeSysfs::AddAcmTty(const std::string& bus_path, const std::string& tty, int iface) {
  const std::string itf = UsbDir(bus_path) + "/" + bus_path + ":1." + std::to_string(iface);
  char num[8];
  snprintf(num, sizeof num, "%02x", iface);
  Write(itf + "/bInterfaceNumber", num);
  Link(itf + "/driver", "bus/usb/drivers/cdc_acm");
  // Unlike the usb-serial case, the tty folder sits directly in the interface folder and its
  // device link points at the interface.
  Write(itf + "/tty/" + tty + "/dev", "166:0");
  Link(itf + "/tty/" + tty + "/device", itf);
  Link("class/tty/" + tty, itf + "/tty/" + tty);
}

void FakeSysfs::AddVirtualTty(const std::string& tty, const std::string& address,
                              const std::string& channel) {
  // Virtual ttys get no device or driver links; address and channel files are written only when
  // non-empty.
  const std::string dir = "devices/virtual/tty/" + tty;
  Write(dir + "/dev", "216:0");
  if (!address.empty()) Write(dir + "/address", address);
  if (!channel.empty()) Write(dir + "/channel", channel);
  Link("class/tty/" + tty, dir);
}

void FakeSysfs::RemoveUsbDevice(const std::string& bus_path) {
  const fs::path dev = fs::path(root_) / UsbDir(bus_path);
  std::error_code ec;
  // Class links are matched while their targets still exist, so every tty below the device is
  // unlinked before the folder goes.
  for (fs::directory_iterator it(fs::path(root_) / "class/tty", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path target = fs::weakly_canonical(it->path(), ec);
    // The trailing slash keeps bus path 1-2 from also matching a sibling such as 1-20.
    if (target.string().rfind(dev.string() + "/", 0) == 0) fs::remove(it->path(), ec);
  }
  Remove("bus/usb/devices/" + bus_path);
  Remove(UsbDir(bus_path));
}

void FakeSysfs::RemoveTty(const std::string& tty) {
  const fs::path link = fs::path(root_) / "class/tty" / tty;
  std::error_code ec;
  // The target is resolved before the link goes; if the link does not exist, canonical fails with
  // an empty path and no folder is removed.
  const fs::path target = fs::canonical(link, ec);
  fs::remove(link, ec);
  if (!target.empty()) fs::remove_all(target, ec);
}

}  // namespace fltest
