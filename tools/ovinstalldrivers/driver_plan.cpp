/*
 * Builds one plan for each driverless phone the sysfs scan reports, in the scan's order. The
 * cdc_acm driver is chosen when the device directory holds a CDC ACM interface, and the option
 * driver with its new_id otherwise. Each plan is rendered as the text the tool prints. Only files
 * below sysfs_root are read.
 */
#include "tools/ovinstalldrivers/driver_plan.h"

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/sysfs_scan.h"

namespace installdrivers {
namespace fs = std::filesystem;
namespace {

using platform::sysfs::ReadAttr;

// A CDC ACM interface among the device's interfaces ("<bus>:<config>.<n>").
bool HasAcmInterface(const fs::path& device, const std::string& bus_path) {
  std::error_code ec;
  // With the error_code overloads, a missing or unreadable directory ends the loop and yields
  // false, so the device falls to the option plan. The "<bus_path>:" prefix picks interface
  // entries such as "1-2:1.1" and skips child devices such as "1-2.3".
  for (fs::directory_iterator it(device, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(bus_path + ":", 0) != 0) continue;
    if (ReadAttr(it->path() / "bInterfaceClass") == "02" &&
        ReadAttr(it->path() / "bInterfaceSubClass") == "02") {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<DriverPlan> PlanDrivers(const std::string& sysfs_root) {
  std::vector<DriverPlan> plans;
  const platform::sysfs::ScanResult scan = platform::sysfs::ScanSerialDevices(sysfs_root, {});
  for (const platform::sysfs::UsbInfo& usb : scan.driverless_phones) {
    DriverPlan p;
    p.bus_path = usb.bus_path;
    p.vendor_id = usb.vendor_id;
    p.product_id = usb.product_id;
    p.manufacturer = usb.manufacturer;
    p.product = usb.product;
    // The device directory is found again below the sysfs root, so the interfaces are read from
    // the same tree that was scanned.
    const fs::path device = fs::path(sysfs_root) / "bus" / "usb" / "devices" / usb.bus_path;
    if (HasAcmInterface(device, usb.bus_path)) {
      p.kind = DriverKind::kCdcAcm;
      p.driver = "cdc_acm";
      p.command = "modprobe cdc_acm";
    } else {
      p.kind = DriverKind::kOptionNewId;
      p.driver = "option";
      // With root /sys this gives /sys/bus/usb-serial/drivers/option1/new_id. The command loads
      // the module and then writes "0421 0802" style ids into that file.
      p.new_id =
          (fs::path(sysfs_root) / "bus" / "usb-serial" / "drivers" / "option1" / "new_id").string();
      p.command =
          "modprobe option && echo " + usb.vendor_id + " " + usb.product_id + " > " + p.new_id;
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

std::string DescribePlan(const DriverPlan& plan) {
  std::string name = plan.manufacturer;
  // The space is added only when both parts are present: "Sony Ericsson" and "K750" give "Sony
  // Ericsson K750", while an empty manufacturer leaves just the product.
  if (!plan.product.empty()) name += (name.empty() ? "" : " ") + plan.product;
  std::string text =
      "USB " + plan.bus_path + " " + plan.vendor_id + ":" + plan.product_id + " " + name + ": ";
  if (plan.kind == DriverKind::kCdcAcm) {
    text += "CDC ACM interface, served by the kernel driver cdc_acm\n";
  } else {
    text += "vendor-specific interface, served by the kernel driver option with its id " +
            plan.vendor_id + " " + plan.product_id + " written to " + plan.new_id + "\n";
  }
  text += "  as root: " + plan.command + "\n";
  return text;
}

}  // namespace installdrivers
