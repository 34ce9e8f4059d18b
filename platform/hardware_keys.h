// The hardware keys of HKEY_LOCAL_MACHINE, produced from the machine's real
// serial devices.
//
// Port discovery reads the machine's ports where the Windows drivers leave
// them. On Linux nobody writes these keys, so this provider does, from the
// sysfs scan (sysfs_scan.h), the way the driver of each kind presents its
// device:
//   "HARDWARE\DEVICEMAP\SERIALCOMM"   value per port, data "COMn":
//       UART             \Device\Serial<n>
//       USB CDC-ACM      \Device\USBSER<nnn>   (three digits)
//       USB-serial       \Device\VCP<n>, \Device\ProlificSerial<n>, \Device\Silabser<n>
//       rfcomm           \Device\BthModem<n>
//       ircomm           \Device\<8 hex digits>, from 00000001 (the IrDA modem's
//                        virtual port; the infrared scans read these names)
//   "SYSTEM\CurrentControlSet\Enum\USB\VID_vvvv&PID_pppp[&MI_ii]\<instance>"
//       FriendlyName "USB Serial Port (COMn)", Class "Ports", Driver, DeviceDesc,
//       Mfg and "Device Parameters\PortName"; a phone maker's USB device
//       without a tty gets only DeviceDesc and Mfg (no driver);
//   "SYSTEM\CurrentControlSet\Control\COM Name Arbiter\Devices"
//       value "COMn", data the device path ("/dev/ttyUSB0").
// Names of one family are numbered from 0 without gaps (the walks that read
// them stop at the first missing number), skipping names someone else holds.
//
// COM numbers are assigned once per physical device (by its stable id) and
// kept across unplug and restart, under "SOFTWARE\Fernlink\HardwareKeys\ComNumbers".
// The provider records every value and key it wrote under
// "SOFTWARE\Fernlink\HardwareKeys\Owned" and only ever changes or removes
// those: values written by others (the phone simulator, a user with flreg)
// survive every refresh, and their COM numbers and names are not reused.
// Ports registered by programs (hardware_keys_registrations.h) whose owner
// has ended are removed by the refresh.
//
// Run it at start-up of a program that reads these keys and again on device
// change (TtyMonitor below; device_notifier.h does both for a program). A refresh runs whole under
// HardwareKeysLock (hardware_keys_lock.h), as does every port registration: refreshes of several
// programs at once and simulators registering meanwhile come out as if they had run one after
// another.
#pragma once

#include <cstdint>
#include <string>

struct udev;
struct udev_monitor;

namespace platform {

constexpr const char* kSerialCommKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr const char* kEnumUsbKey = "SYSTEM\\CurrentControlSet\\Enum\\USB";
constexpr const char* kComNameArbiterKey =
    "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
constexpr const char* kHardwareKeysKey = "SOFTWARE\\Fernlink\\HardwareKeys";

struct HardwareKeysResult {
  int32_t error = 0;    // registry error code (0 = success)
  std::string message;  // what failed and what to do, when error is not 0
  int ports = 0;        // serial devices present
  int changes = 0;      // values and keys written or removed by this refresh
};

// Brings the hardware keys in line with the devices under `sysfs_root`,
// leaving out the ttys named in `consoles_file` (a /proc/consoles text; a
// missing file leaves nothing out).
HardwareKeysResult RefreshHardwareKeys(const std::string& sysfs_root = "/sys",
                                       const std::string& consoles_file = "/proc/consoles");

// Device notifications from the kernel: a libudev monitor on the "kernel"
// netlink source (no udev daemon needed) for the tty and usb subsystems.
// Watch Fd() with platform::WatchFd and call DrainEvents() when readable;
// refresh the hardware keys when it answers true. Where no events arrive (a
// rootless container), programs keep a periodic refresh as well.
class TtyMonitor {
 public:
  TtyMonitor() = default;
  ~TtyMonitor();
  TtyMonitor(const TtyMonitor&) = delete;
  TtyMonitor& operator=(const TtyMonitor&) = delete;

  // False (with the reason in *error) when the monitor cannot be set up.
  bool Open(std::string* error);
  int Fd() const;
  // Reads every pending event; true when a device arrived or left.
  bool DrainEvents();

 private:
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
};

}  // namespace platform
