// A typical machine for tests of port discovery and the hardware keys: a
// fake sysfs with the kinds of port a user's computer has, the consoles
// file that names the system console, the hardware keys made from both in
// the session registry, and simulated phones registered as COM ports.
//
// The devices, in tty order (which gives the COM numbers of a first
// refresh):
//   ircomm0   IrDA port                      COM1  \Device\00000001
//   rfcomm0   Bluetooth serial link          COM2  \Device\BthModem0
//   ttyACM0   Sony Ericsson K750 (CDC-ACM)   COM3  \Device\USBSER000
//   ttyS0     UART, the system console       (never listed)
//   ttyS1     UART                           COM4  \Device\Serial0
//   ttyUSB0   FTDI FT232R adapter            COM5  \Device\VCP0
// Uses the session of the test (see temp_home.h): make the TempHome first.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hardware_keys.h"
#include "tests/support/fake_sysfs.h"
#include "tools/flphonesim/sim_port.h"

namespace fltest {

class FakeMachine {
 public:
  FakeMachine();
  ~FakeMachine();
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // The tree, for tests that add or remove devices of their own.
  FakeSysfs& sysfs() { return sysfs_; }
  const std::string& sysfs_root() const { return sysfs_.root(); }
  // A /proc/consoles text naming ttyS0.
  const std::string& consoles() const { return consoles_; }

  // The FTDI adapter (ttyUSB0 on USB port 1-2), present from the start.
  void PlugFtdi();
  void UnplugFtdi();

  // Brings the session's hardware keys in line with this machine; a
  // failure is reported to the running test.
  platform::HardwareKeysResult RefreshHardwareKeys();

  // A simulated phone on a pseudo-terminal of this process, registered as a
  // COM port (options.com, 0 for the lowest free number). The machine owns
  // it; the test services it (SimPort::Service) while it waits. nullptr, and
  // a failure reported to the test, when it cannot start.
  phonesim::SimPort* AddPhone(const phonesim::SimOptions& options = {});

 private:
  FakeSysfs sysfs_;
  std::string consoles_;
  std::vector<std::unique_ptr<phonesim::SimPort>> phones_;
};

}  // namespace fltest
