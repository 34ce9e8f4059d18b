// A fake sysfs tree in a temporary folder, laid out the way the kernel lays
// out its serial devices (class/tty links, device and driver links, USB
// device and interface folders), for tests of the device scan.
#pragma once

#include <string>

namespace fltest {

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const std::string& root() const { return root_; }

  // A UART below a PNP device; `type` 0 means no UART behind the minor.
  void AddUart(const std::string& tty, int type, const std::string& pnp_id = "00:01");
  // A USB device with its interface; `serial` may be empty.
  void AddUsbDevice(const std::string& bus_path, const std::string& vid, const std::string& pid,
                    const std::string& serial, const std::string& manufacturer,
                    const std::string& product, int interfaces = 1);
  // A usb-serial port (ttyUSBn) on interface `iface` of a USB device.
  void AddUsbSerialTty(const std::string& bus_path, const std::string& tty,
                       const std::string& driver, int iface = 0);
  // A CDC-ACM port (ttyACMn) on interface `iface` of a USB device.
  void AddAcmTty(const std::string& bus_path, const std::string& tty, int iface = 0);
  // A virtual tty (rfcommN with address and channel, ircommN, tty1, ...).
  void AddVirtualTty(const std::string& tty, const std::string& address = "",
                     const std::string& channel = "");
  // Unplugging: removes a USB device with everything below it.
  void RemoveUsbDevice(const std::string& bus_path);
  void RemoveTty(const std::string& tty);

 private:
  std::string UsbDir(const std::string& bus_path) const;
  void Write(const std::string& rel, const std::string& text);
  void Link(const std::string& rel_link, const std::string& rel_target);
  void Remove(const std::string& rel);

  std::string root_;
};

}  // namespace fltest
