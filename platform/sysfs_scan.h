// The machine's serial devices as sysfs shows them.
//
// Reads a sysfs tree (normally "/sys"; tests pass a fake tree built in a
// temporary folder) and classifies every tty that can carry a phone: a UART
// with a real port, a USB-serial adapter, a USB CDC-ACM device, a Bluetooth
// rfcomm port and an IrDA ircomm port. Nothing here writes anywhere; the
// hardware-keys provider turns the result into registry keys.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace platform::sysfs {

enum class TtyKind { kUart, kUsbSerial, kUsbAcm, kRfcomm, kIrcomm };

// What sysfs tells about the USB device (and interface) behind a tty.
struct UsbInfo {
  std::string vendor_id;  // four lower-case hex digits, as sysfs writes them
  std::string product_id;
  std::string serial;  // empty when the device has no serial number
  std::string manufacturer;
  std::string product;
  std::string bus_path;          // the device's sysfs name, such as "1-2.3"
  std::string interface_number;  // "00" when unknown
  bool composite = false;        // more than one interface
};

struct SerialDevice {
  std::string tty;       // "ttyUSB0"
  std::string dev_path;  // "/dev/ttyUSB0"
  TtyKind kind = TtyKind::kUart;
  std::string driver;  // kernel driver of the port ("ftdi_sio", "cdc_acm", "serial")
  // Identifies the physical device across unplug and restart: the serial
  // number (or bus path) of a USB device, the address and channel of an
  // rfcomm port, the device path of a UART.
  std::string stable_id;
  UsbInfo usb;       // filled for kUsbSerial and kUsbAcm
  int usb_port = 0;  // port of a multi-port usb-serial interface
};

struct ScanResult {
  std::vector<SerialDevice> ports;         // sorted by tty name (ttyUSB2 before ttyUSB10)
  std::vector<UsbInfo> driverless_phones;  // phone makers' USB devices without a tty
};

// First line of a sysfs attribute file without surrounding blanks; empty
// when the attribute is missing or unreadable.
std::string ReadAttr(const std::filesystem::path& file);

// Tty names listed in the text of /proc/consoles (first word of each line).
std::set<std::string> ParseConsoles(const std::string& proc_consoles_text);

// Classifies one entry of <sysfs_root>/class/tty. False when the tty is not
// a port a phone can hang on (virtual consoles, ptmx, a ttyS without UART).
bool ClassifyTty(const std::string& sysfs_root, const std::string& tty, SerialDevice* out);

// Every serial device of the tree, leaving out the ttys named in `consoles`
// (probing a console would write AT commands onto it).
ScanResult ScanSerialDevices(const std::string& sysfs_root, const std::set<std::string>& consoles);

// True for the USB vendor ids of phone makers (Nokia, Sony Ericsson, ...).
bool IsPhoneMakerVendor(const std::string& vendor_id);

// Orders tty names by prefix, then by number: ttyUSB2 before ttyUSB10.
bool TtyNameLess(const std::string& a, const std::string& b);

}  // namespace platform::sysfs
