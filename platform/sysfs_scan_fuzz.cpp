// Fuzzes the parsers of kernel texts (/proc/consoles, tty names) and the
// registry names built from sysfs attributes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/hardware_keys_names.h"
#include "platform/sysfs_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& name : sysfs::ParseConsoles(text)) {
    if (name.empty() || name.find_first_of(" \t\n") != std::string::npos) std::abort();
  }
  const size_t half = size / 2;
  const std::string a = text.substr(0, half), b = text.substr(half);
  if (sysfs::TtyNameLess(a, b) && sysfs::TtyNameLess(b, a)) std::abort();
  (void)hwkeys::ComNumberOf(text);
  sysfs::UsbInfo usb;
  usb.vendor_id = a;
  usb.product_id = b;
  usb.serial = text;
  usb.bus_path = b;
  usb.interface_number = a;
  usb.composite = size % 2;
  usb.manufacturer = a;
  usb.product = b;
  // A key below Enum\USB is always exactly a device part and an instance part.
  const std::string key = hwkeys::UsbEnumKey(usb, static_cast<int>(size % 3));
  if (key.find('\\') == std::string::npos || key.find('\\') != key.rfind('\\')) std::abort();
  (void)hwkeys::PhoneDeviceDesc(usb);
  return 0;
}
