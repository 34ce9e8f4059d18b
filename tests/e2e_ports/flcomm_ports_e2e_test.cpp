// flcomm ports as a user runs it: a real process on a private session.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/regedit.h"
#include "platform/registry.h"
#include "tests/support/fake_machine.h"
#include "tests/support/program.h"
#include "tests/support/real_serial_devices.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

// flcomm with `args`; its standard error stays out of the output.
fltest::ProgramResult Flcomm(std::vector<std::string> args) {
  args.insert(args.begin(), fltest::BinDir() + "/flcomm");
  return fltest::RunProgram(args);
}

class FlcommPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is shared with the child process: let it open its own.
    platform::registry::CloseStore();
  }
  std::vector<std::string> Args() const {
    return {"ports", "--sysfs", machine.sysfs_root(), "--consoles", machine.consoles()};
  }

  fltest::TempHome home;
  fltest::FakeMachine machine;
};

TEST_F(FlcommPortsTest, ListsEachPortWithItsKind) {
  const fltest::ProgramResult r = Flcomm(Args());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Tty order gives the numbers: ircomm0, rfcomm0, ttyACM0, ttyS1, ttyUSB0.
  EXPECT_EQ(r.out,
            "COM1\tinfrared\t\\Device\\00000001\n"
            "COM2\tbluetooth\t\\Device\\BthModem0\n"
            "COM3\tusb\t\\Device\\USBSER000\n"
            "COM4\tserial\t\\Device\\Serial0\n"
            "COM5\tusb\t\\Device\\VCP0\n");
}

TEST_F(FlcommPortsTest, SimulatedPhoneAppearsWithTheKindItRegistered) {
  const auto hklm = common::kHkeyLocalMachine;
  ASSERT_TRUE(common::WriteRegValue(hklm, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\USBSER000",
                                    "COM3"));
  ASSERT_TRUE(common::WriteRegValue(
      hklm, "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices", "COM3", "/dev/pts/9"));
  ASSERT_TRUE(common::WriteRegValue(hklm, "HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\BthModem0",
                                    "COM7"));
  platform::registry::CloseStore();
  const fltest::ProgramResult r = Flcomm(Args());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "COM1\tinfrared\t\\Device\\00000001\n"
            "COM2\tbluetooth\t\\Device\\BthModem1\n"
            "COM3\tusb\t\\Device\\USBSER000\n"
            "COM4\tusb\t\\Device\\USBSER001\n"
            "COM5\tserial\t\\Device\\Serial0\n"
            "COM6\tusb\t\\Device\\VCP0\n"
            "COM7\tbluetooth\t\\Device\\BthModem0\n");
  // A second run changes nothing.
  EXPECT_EQ(Flcomm(Args()).out, r.out);
}

TEST_F(FlcommPortsTest, HelpAndBadArguments) {
  const fltest::ProgramResult help = Flcomm({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("ports"), std::string::npos);
  EXPECT_EQ(Flcomm({"ports", "--help"}).exit_code, 0);
  EXPECT_EQ(Flcomm({"ports", "--bogus"}).exit_code, 2);
  EXPECT_EQ(Flcomm({"nosuchcommand"}).exit_code, 2);
  EXPECT_EQ(Flcomm({}).exit_code, 2);
}

// On the real sysfs, with simulated phones registered: the machine's own
// devices and each phone with the kind of its profile.
TEST(FlcommPortsRealMachine, ListsRealDevicesAndSimulatedPhones) {
  fltest::TempHome home;
  platform::registry::CloseStore();
  struct Sim {
    const char* profile;
    const char* kind;
    phonesim::SimProcess process;
  };
  Sim sims[] = {{"k800i", "usb", {}}, {"n79", "bluetooth", {}}, {"s65", "serial", {}}};
  for (Sim& s : sims) {
    std::string error;
    ASSERT_TRUE(s.process.Start(fltest::BinDir() + "/flphonesim", {"--profile", s.profile}, &error))
        << error;
  }
  const fltest::ProgramResult r = Flcomm({"ports"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  for (const Sim& s : sims) {
    const std::string line = "COM" + std::to_string(s.process.com()) + "\t" + s.kind + "\t" +
                             s.process.device_name() + "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << s.profile << " in\n" << r.out;
  }
  const size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  EXPECT_EQ(lines, std::size(sims) + fltest::RealSerialDevices().size()) << r.out;
  for (Sim& s : sims) s.process.Stop();
}

}  // namespace
