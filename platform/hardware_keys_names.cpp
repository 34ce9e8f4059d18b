/*
 * Sorts each scanned serial device into a family, names it the way its Windows driver would in
 * SERIALCOMM, hands out COM numbers, and builds the Enum\USB key and description texts. FamilyOf
 * picks the family from the tty kind, or from the driver for plain USB serial adapters. DeviceName
 * turns a family and an index into a name. AssignDeviceNames walks the ports in order with one
 * next-index counter per family, skipping names already taken. AssignComNumbers first keeps
 * remembered numbers, then fills the rest with the lowest unused ones and writes them back into
 * the caller's map; nothing here touches the registry.
 */
#include "platform/hardware_keys_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/com_name.h"
#include "platform/registry_path.h"

namespace platform::hwkeys {
namespace {

std::string Upper(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values,
  // which it does not accept.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Instance ids hold letters, digits and "&" only; everything else becomes "_".
std::string InstanceSafe(const std::string& s) {
  std::string out;
  // For example, a bus path "1-3" becomes "1_3".
  for (unsigned char c : s) out += std::isalnum(c) ? static_cast<char>(c) : '_';
  return out;
}

}  // namespace

Family FamilyOf(const sysfs::SerialDevice& d) {
  switch (d.kind) {
    case sysfs::TtyKind::kUart:
      return {"uart", 0};
    case sysfs::TtyKind::kUsbAcm:
      return {"usbser", 0};
    case sysfs::TtyKind::kRfcomm:
      return {"bth", 0};
    // The infrared scans read "\Device\" + 8 hex digits from 1 on.
    case sysfs::TtyKind::kIrcomm:
      return {"irda", 1};
    case sysfs::TtyKind::kUsbSerial:
      break;
  }
  // Only plain USB serial adapters reach here: pl2303 and cp210x get families of their own, and
  // every other driver, ftdi_sio for one, shares "vcp".
  if (d.driver == "pl2303") return {"prolific", 0};
  if (d.driver == "cp210x") return {"silabs", 0};
  return {"vcp", 0};
}

std::string DeviceName(const Family& family, int index) {
  char buf[64];
  if (family.id == "usbser") {
    // Three uppercase hex digits, so index 10 gives "\Device\USBSER00A".
    snprintf(buf, sizeof buf, "\\Device\\USBSER%03X", static_cast<unsigned>(index));
  } else if (family.id == "irda") {
    snprintf(buf, sizeof buf, "\\Device\\%08X", static_cast<unsigned>(index));
  } else {
    // Any id not named here falls to "\Device\VCP"; index 2 of "uart" gives "\Device\Serial2".
    const char* prefix = family.id == "uart"       ? "\\Device\\Serial"
                         : family.id == "bth"      ? "\\Device\\BthModem"
                         : family.id == "prolific" ? "\\Device\\ProlificSerial"
                         : family.id == "silabs"   ? "\\Device\\Silabser"
                                                   : "\\Device\\VCP";
    snprintf(buf, sizeof buf, "%s%d", prefix, index);
  }
  return buf;
}

const std::vector<Family>& AllFamilies() {
  static const std::vector<Family> families = {{"uart", 0},     {"usbser", 0}, {"vcp", 0},
                                               {"prolific", 0}, {"silabs", 0}, {"bth", 0},
                                               {"irda", 1}};
  return families;
}

std::vector<std::string> AssignDeviceNames(const std::vector<sysfs::SerialDevice>& ports,
                                           const std::set<std::string>& taken_folded) {
  // A counter starts at the family's first index when the family is first seen, so devices of one
  // family get consecutive names unless a taken one sits between them.
  std::map<std::string, int> next;  // family id -> next index to try
  std::vector<std::string> names;
  for (const auto& d : ports) {
    const Family f = FamilyOf(d);
    auto it = next.try_emplace(f.id, f.first).first;
    // Taken names are compared in folded form, and the counter moves past every skipped index, so
    // later devices of the family never retry it.
    std::string name = DeviceName(f, it->second++);
    while (taken_folded.count(registry::FoldCase(name))) name = DeviceName(f, it->second++);
    names.push_back(name);
  }
  return names;
}

std::vector<int> AssignComNumbers(const std::vector<sysfs::SerialDevice>& ports,
                                  std::map<std::string, int>* known, const std::set<int>& foreign) {
  // used holds every number closed to new assignments: the foreign ones and every number
  // remembered for any stable id, present or not, so an unplugged device's number stays reserved.
  std::set<int> used(foreign);
  for (const auto& [id, n] : *known) used.insert(n);
  std::set<int> present;
  std::vector<int> numbers(ports.size(), 0);
  for (size_t i = 0; i < ports.size(); ++i) {
    auto it = known->find(ports[i].stable_id);
    // A number below 1 in the map counts as none.
    if (it == known->end() || it->second < 1) continue;
    // A number someone else now holds, or one an earlier port in this list already kept, leaves
    // this port at 0 so it gets a new number below.
    if (foreign.count(it->second) || present.count(it->second)) continue;
    numbers[i] = it->second;
    present.insert(it->second);
  }
  // candidate only grows, because each number it hands out goes into used; with used {1, 2, 4},
  // the first two new ports get 3 and 5.
  int candidate = 1;
  for (size_t i = 0; i < ports.size(); ++i) {
    if (numbers[i] != 0) continue;
    while (used.count(candidate)) ++candidate;
    numbers[i] = candidate;
    used.insert(candidate);
    (*known)[ports[i].stable_id] = candidate;
  }
  return numbers;
}

int ComNumberOf(const std::string& port_name) { return ParseComName(port_name).value_or(0); }

std::string UsbEnumKey(const sysfs::UsbInfo& usb, int usb_port) {
  // Sysfs texts become key names: nothing in them may split the path.
  std::string device =
      "VID_" + InstanceSafe(Upper(usb.vendor_id)) + "&PID_" + InstanceSafe(Upper(usb.product_id));
  // Only interfaces of composite devices get the MI_ part; interface "01" gives
  // "VID_0FCE&PID_D0E1&MI_01".
  if (usb.composite) device += "&MI_" + InstanceSafe(Upper(usb.interface_number));
  // Without a serial number the bus path stands in, after a "0&" prefix, so a bus path "1-3" gives
  // "0&1_3".
  std::string instance =
      usb.serial.empty() ? "0&" + InstanceSafe(usb.bus_path) : InstanceSafe(usb.serial);
  // A positive usb_port is appended as "&n"; 0 or below adds nothing.
  if (usb_port > 0) instance += "&" + std::to_string(usb_port);
  return device + "\\" + instance;
}

std::string UsbDeviceDesc(const sysfs::SerialDevice& d) {
  return d.kind == sysfs::TtyKind::kUsbAcm ? "USB Serial Device" : "USB Serial Port";
}

std::string PhoneDeviceDesc(const sysfs::UsbInfo& usb) {
  std::string product = usb.product.empty() ? "USB Device" : usb.product;
  // The manufacturer is put in front only when the product text does not already contain it in
  // folded case, so "Nokia" with "Nokia 6230i" stays "Nokia 6230i".
  if (usb.manufacturer.empty() ||
      registry::FoldCase(product).find(registry::FoldCase(usb.manufacturer)) != std::string::npos) {
    return product;
  }
  return usb.manufacturer + " " + product;
}

}  // namespace platform::hwkeys
