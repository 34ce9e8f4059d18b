// How each kind of serial device is named in the hardware keys, and how COM
// numbers are handed out. Pure functions; the provider does the registry I/O.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sysfs_scan.h"

namespace platform::hwkeys {

// SERIALCOMM value name of the index-th device of a family
// ("\Device\Serial" + index, "\Device\USBSER" + three hex digits, ...).
struct Family {
  std::string id;  // "uart", "usbser", "vcp", "prolific", "silabs", "bth", "irda"
  int first = 0;   // numbering starts here
};
Family FamilyOf(const sysfs::SerialDevice& d);
std::string DeviceName(const Family& family, int index);
// Every family, for finding the one a device name belongs to.
const std::vector<Family>& AllFamilies();

// Gives each device of `ports` a SERIALCOMM value name: per family the
// lowest numbers, skipping names in `taken` (folded case). Index-parallel
// to `ports`.
std::vector<std::string> AssignDeviceNames(const std::vector<sysfs::SerialDevice>& ports,
                                           const std::set<std::string>& taken_folded);

// COM numbers of the present devices. `known` maps stable ids to numbers
// given earlier (kept across unplug); a device keeps its number unless
// someone else now holds it (`foreign`) or another present device has it.
// New numbers are the lowest free ones from 1, never one in `known` or
// `foreign`. Updates `known` with the new numbers; index-parallel to `ports`.
std::vector<int> AssignComNumbers(const std::vector<sysfs::SerialDevice>& ports,
                                  std::map<std::string, int>* known, const std::set<int>& foreign);

// The number in a port name "COM12" (0 when it is not one).
int ComNumberOf(const std::string& port_name);

// Key below Enum\USB for a USB device ("VID_0403&PID_6001\A50285BI",
// with "&MI_01" on the device part for an interface of a composite device).
std::string UsbEnumKey(const sysfs::UsbInfo& usb, int usb_port);
// What the USB device tree shows as the device's description.
std::string UsbDeviceDesc(const sysfs::SerialDevice& d);
std::string PhoneDeviceDesc(const sysfs::UsbInfo& usb);

}  // namespace platform::hwkeys
