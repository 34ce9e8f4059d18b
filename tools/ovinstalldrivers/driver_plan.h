// Which kernel driver would serve a USB phone that has no serial driver.
//
// A phone maker's USB device without a tty (the devices the hardware keys
// list without driver) is served by cdc_acm when one of its interfaces is
// a CDC ACM interface (class 02, subclass 02): loading the module binds it.
// Any other such phone speaks AT commands on a vendor-specific interface,
// which the `option` USB-serial driver serves once told the device's vendor
// and product id through its `new_id` file. Reading only: nothing here
// changes the system.
#pragma once

#include <string>
#include <vector>

namespace installdrivers {

enum class DriverKind { kCdcAcm, kOptionNewId };

struct DriverPlan {
  std::string bus_path;  // "1-2"
  std::string vendor_id;
  std::string product_id;
  std::string manufacturer;
  std::string product;
  DriverKind kind = DriverKind::kOptionNewId;
  std::string driver;   // "cdc_acm" or "option"
  std::string new_id;   // the file the ids go to (kOptionNewId), below the sysfs root
  std::string command;  // the shell command that binds the driver, run as root
};

// Plans for every phone maker's USB device under `sysfs_root` that has no
// tty, in bus path order.
std::vector<DriverPlan> PlanDrivers(const std::string& sysfs_root);

// The lines that tell the user about one plan.
std::string DescribePlan(const DriverPlan& plan);

}  // namespace installdrivers
