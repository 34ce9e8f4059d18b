// flcomm ports as a user runs it: a real process on a private session.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "common/regedit.h"
#include "platform/registry.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/real_serial_devices.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;
};

ProgramRun Flcomm(const std::string& args) {
  ProgramRun r;
  const std::string cmd = fltest::BinDir() + "/flcomm " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class FlcommPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    consoles = home.path() + "/consoles";
    std::ofstream(consoles) << "ttyS0                -W- (EC  p a)    4:64\n";
    tree.AddUart("ttyS0", 4, "00:00");
    tree.AddUart("ttyS1", 4, "00:01");
    tree.AddUsbDevice("1-2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART");
    tree.AddUsbSerialTty("1-2", "ttyUSB0", "ftdi_sio");
    tree.AddVirtualTty("rfcomm0", "00:1E:3A:11:22:33", "1");
    tree.AddVirtualTty("ircomm0");
    // The store is shared with the child process: let it open its own.
    platform::registry::CloseStore();
  }
  std::string Args() const { return "ports --sysfs " + tree.root() + " --consoles " + consoles; }

  fltest::TempHome home;
  fltest::FakeSysfs tree;
  std::string consoles;
};

TEST_F(FlcommPortsTest, ListsEachPortWithItsKind) {
  const ProgramRun r = Flcomm(Args());
  EXPECT_EQ(r.status, 0);
  // Tty order gives the numbers: ircomm0, rfcomm0, ttyS1, ttyUSB0.
  EXPECT_EQ(r.out,
            "COM1\tinfrared\t\\Device\\00000001\n"
            "COM2\tbluetooth\t\\Device\\BthModem0\n"
            "COM3\tserial\t\\Device\\Serial0\n"
            "COM4\tusb\t\\Device\\VCP0\n");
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
  const ProgramRun r = Flcomm(Args());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "COM1\tinfrared\t\\Device\\00000001\n"
            "COM2\tbluetooth\t\\Device\\BthModem1\n"
            "COM3\tusb\t\\Device\\USBSER000\n"
            "COM4\tserial\t\\Device\\Serial0\n"
            "COM5\tusb\t\\Device\\VCP0\n"
            "COM7\tbluetooth\t\\Device\\BthModem0\n");
  // A second run changes nothing.
  EXPECT_EQ(Flcomm(Args()).out, r.out);
}

TEST_F(FlcommPortsTest, HelpAndBadArguments) {
  const ProgramRun help = Flcomm("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("ports"), std::string::npos);
  EXPECT_EQ(Flcomm("ports --help").status, 0);
  EXPECT_EQ(Flcomm("ports --bogus").status, 2);
  EXPECT_EQ(Flcomm("nosuchcommand").status, 2);
  EXPECT_EQ(Flcomm("").status, 2);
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
  const ProgramRun r = Flcomm("ports");
  EXPECT_EQ(r.status, 0);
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
