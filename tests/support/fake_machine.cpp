/*
 * Builds a fixed test machine: a FakeSysfs tree of serial ports, a consoles file beside it, and
 * simulated phones kept alive until the machine goes. The constructor fills the tree in one go,
 * and PlugFtdi and UnplugFtdi add and remove the USB adapter on bus path 1-2 so tests can replug
 * it. Failures are reported to the running gtest test, never thrown.
 */
#include "tests/support/fake_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fltest {

FakeMachine::FakeMachine() {
  // Beside the tree, so that it goes when the tree goes.
  consoles_ = sysfs_.root() + "/consoles";
  // The line names ttyS0 as a console, which is what lets the refresh tell the system console from
  // the other UARTs.
  std::ofstream(consoles_) << "ttyS0                -W- (EC  p a)    4:64\n";
  sysfs_.AddUart("ttyS0", 4, "00:00");
  sysfs_.AddUart("ttyS1", 4, "00:01");
  PlugFtdi();
  sysfs_.AddUsbDevice("1-3", "0fce", "d0e1", "", "Sony Ericsson", "K750", 2);
  sysfs_.AddAcmTty("1-3", "ttyACM0", 1);
  sysfs_.AddVirtualTty("rfcomm0", "00:1E:3A:11:22:33", "1");
  sysfs_.AddVirtualTty("ircomm0");
}

FakeMachine::~FakeMachine() {
  // Unregistered before the session they are registered in goes.
  phones_.clear();
}

void FakeMachine::PlugFtdi() {
  sysfs_.AddUsbDevice("1-2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART");
  sysfs_.AddUsbSerialTty("1-2", "ttyUSB0", "ftdi_sio");
}

void FakeMachine::UnplugFtdi() { sysfs_.RemoveUsbDevice("1-2"); }

platform::HardwareKeysResult FakeMachine::RefreshHardwareKeys() {
  platform::HardwareKeysResult r = platform::RefreshHardwareKeys(sysfs_.root(), consoles_);
  // A failed refresh is flagged through EXPECT_EQ, yet the result is still returned so tests can
  // inspect it.
  EXPECT_EQ(r.error, 0) << r.message;
  return r;
}

phonesim::SimPort* FakeMachine::AddPhone(const phonesim::SimOptions& options) {
  auto phone = std::make_unique<phonesim::SimPort>();
  std::string error;
  if (!phone->Start(options, &error)) {
    ADD_FAILURE() << "simulated " << options.profile << " did not start: " << error;
    return nullptr;
  }
  phones_.push_back(std::move(phone));
  return phones_.back().get();
}

}  // namespace fltest
