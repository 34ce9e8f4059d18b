// Binding a serial port to a Bluetooth phone's serial-port service.
//
// On Linux the kernel's rfcomm TTY layer does it: RFCOMMCREATEDEV binds
// /dev/rfcommN to the phone's address and channel, the tty shows up under
// /sys/class/tty with its `address`, and the hardware-keys refresh presents
// it as a Bluetooth COM port (\Device\BthModem<n>). Machines without a
// Bluetooth adapter or rfcomm module (test machines) use the simulated
// binding instead: a table file, named by FERNLINK_RFCOMM_SIM, maps
// addresses to the pseudo-terminals of simulated phones, and binding a
// port records the address as bound in the file beside it ("<file>.bound").
// The simulated phone registers its pseudo-terminal as a Bluetooth COM port
// itself, as the kernel's tty would appear.
//
// Addresses here are as BlueZ writes them ("00:02:EE:12:34:56"). Results
// report failure with what failed and what to do; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace bluez {

class RfcommBinding {
 public:
  virtual ~RfcommBinding() = default;
  // Binds a port to the address and channel; the port's device path, or
  // empty with *error.
  virtual std::string Bind(const std::string& address, int channel, std::string* error) = 0;
  // The device path of the port bound for the address; empty when none.
  virtual std::string BoundPath(const std::string& address) = 0;
  // Releases every port bound for the address (none bound: true).
  virtual bool Release(const std::string& address, std::string* error) = 0;
  // The RFCOMM channel of the phone's service (a 16-bit UUID): the kernel
  // binding asks the phone's SDP server; -1 with *error when it cannot.
  virtual int ServiceChannel(const std::string& address, uint16_t service, std::string* error) = 0;
};

constexpr const char* kRfcommSimEnv = "FERNLINK_RFCOMM_SIM";

// The kernel's binding, or the simulated one when FERNLINK_RFCOMM_SIM is set.
std::unique_ptr<RfcommBinding> MakeRfcommBinding();
std::unique_ptr<RfcommBinding> MakeKernelRfcommBinding(const std::string& sysfs_root = "/sys");
std::unique_ptr<RfcommBinding> MakeSimulatedRfcommBinding(const std::string& table_file);

// The COM number the hardware keys give a device path ("COM Name
// Arbiter\Devices"), 0 when none does.
int ComNumberOfPath(const std::string& device_path);

}  // namespace bluez
