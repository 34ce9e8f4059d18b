/*
 * Checks that the simulator's port registration writes the values port discovery reads. It checks
 * that registration takes the lowest free COM numbers and device names, keeps device names of a
 * kind without gaps when a port leaves, and removes entries whose owning process has ended. Each
 * test works inside a fltest::TempHome and reads back through Hklm. ChildRegistration forks a
 * process that registers and later exits without unregistering. This lets the tests check what a
 * port refresh and the next registration do with its entries.
 */
#include "tools/flphonesim/registration.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "common/regedit.h"
#include "platform/hardware_keys.h"
#include "platform/pty.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/temp_home.h"

namespace phonesim {
namespace {

// Reads a value under HKEY_LOCAL_MACHINE; the tests take an empty result as the value being
// absent.
std::string Hklm(const char* key, const std::string& name) {
  return common::ReadRegValue(common::kHkeyLocalMachine, key, name);
}

TEST(DeviceNameFor, NamesDevicesTheWayTheirDriversDo) {
  EXPECT_EQ(DeviceNameFor(Kind::kUsb, 0), "\\Device\\USBSER000");
  // Index 10 shows the three digits are hexadecimal: 10 becomes 00A.
  EXPECT_EQ(DeviceNameFor(Kind::kUsb, 10), "\\Device\\USBSER00A");
  EXPECT_EQ(DeviceNameFor(Kind::kBluetooth, 1), "\\Device\\BthModem1");
  // FamilyFor gives infrared a first number of 1, so index 0 becomes 1 and the name is 00000001.
  EXPECT_EQ(DeviceNameFor(Kind::kIrda, 0), "\\Device\\00000001");
  EXPECT_EQ(DeviceNameFor(Kind::kSerial, 2), "\\Device\\Serial2");
}

// COM1 is held by a real port, so automatic picks start at COM2. Device names are counted per kind
// apart from COM numbers, so the three USB ports get USBSER000 to 002 whatever their COM numbers.
TEST(RegisterPort, TakesTheLowestFreeNumbersAndKeepsDeviceNamesWithoutGaps) {
  fltest::TempHome home;
  // A real port already owns COM1 (mapped and in SERIALCOMM).
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kComMapKey, "COM1", "/dev/ttyS0"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kSerialCommKey, "\\Device\\Serial0",
                                    "COM1"));
  // Live pseudo-terminals: entries whose device is gone would be taken over.
  platform::Pty ptys[3];
  for (platform::Pty& p : ptys) ASSERT_EQ(platform::OpenPty(&p), 0);
  PortRegistration a, b, c;
  std::string error;
  // wanted_com 0 asks for the lowest free number: COM2 here, as COM1 is taken.
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, ptys[0].slave_path, &a, &error)) << error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, ptys[1].slave_path, &b, &error)) << error;
  // An explicit number is honoured even though COM4 to COM6 are free.
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 7, ptys[2].slave_path, &c, &error)) << error;
  EXPECT_EQ(a.com, 2);
  EXPECT_EQ(b.com, 3);
  EXPECT_EQ(c.com, 7);
  EXPECT_EQ(a.device_name, "\\Device\\USBSER000");
  EXPECT_EQ(b.device_name, "\\Device\\USBSER001");
  EXPECT_EQ(c.device_name, "\\Device\\USBSER002");
  EXPECT_EQ(Hklm(kComMapKey, "COM3"), ptys[1].slave_path);
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "COM3");

  PortRegistration taken;
  // COM7 now belongs to c, so a second request for it fails and the message names the number.
  EXPECT_FALSE(RegisterPort(Kind::kUsb, 7, "/dev/pts/904", &taken, &error));
  EXPECT_NE(error.find("COM7"), std::string::npos);

  // The first one leaves: the last USB device moves into its name.
  UnregisterPort(a);
  // Removing a takes out its COM map value as well as its SERIALCOMM value.
  EXPECT_EQ(Hklm(kComMapKey, "COM2"), "");
  // c (COM7) held the highest USB name, USBSER002; it moves into the freed USBSER000 so the names
  // stay contiguous.
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "COM7");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "COM3");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER002"), "");
  UnregisterPort(c);  // found by its COM number despite the move
  // With c gone, b (COM3) moves down from USBSER001 to USBSER000, again closing the gap.
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "COM3");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "");
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), "/dev/ttyS0") << "real ports stay";
  for (platform::Pty& p : ptys) platform::ClosePty(&p);
}

// COM1 and BthModem0 point at a pseudo-terminal path with no device behind it, so the Bluetooth
// registration reuses both instead of taking COM2 and BthModem1.
TEST(RegisterPort, TakesOverWhatADeadSimulatorLeft) {
  fltest::TempHome home;
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyLocalMachine, kComMapKey, "COM1", "/dev/pts/987654"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kSerialCommKey,
                                    "\\Device\\BthModem0", "COM1"));
  PortRegistration r;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kBluetooth, 0, "/dev/pts/905", &r, &error)) << error;
  EXPECT_EQ(r.com, 1);
  EXPECT_EQ(r.device_name, "\\Device\\BthModem0");
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), "/dev/pts/905");
}

}  // namespace
}  // namespace phonesim

namespace phonesim {
namespace {

// A COM number kept for an unplugged USB device under the hardware keys' ComNumbers key counts as
// taken, so the simulator gets COM2 rather than COM1.
TEST(RegisterPort, LeavesComNumbersKeptForUnpluggedDevicesAlone) {
  fltest::TempHome home;
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SOFTWARE\\Fernlink\\HardwareKeys\\ComNumbers",
                                    "usb-0fce:d0cf-serial", "COM1"));
  platform::Pty pty;
  ASSERT_EQ(platform::OpenPty(&pty), 0);
  PortRegistration r;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, pty.slave_path, &r, &error)) << error;
  EXPECT_EQ(r.com, 2);
  UnregisterPort(r);
  platform::ClosePty(&pty);
}

}  // namespace
}  // namespace phonesim

namespace phonesim {
namespace {

// A port registered by a child process, which ends without taking it back
// (as a simulator killed with SIGKILL would) when End() is called.
class ChildRegistration {
 public:
  // Ending in the destructor means a failed assertion cannot leave the child blocked on its read.
  ~ChildRegistration() { End(); }
  // Two pipes are used: `result` carries the child's COM number (-1 if registration failed) to the
  // parent, and `hold_` keeps the child waiting until End. Returns -1 if a pipe cannot be made or
  // the number does not arrive whole.
  int Start(Kind kind, const std::string& path) {
    int result[2];
    if (pipe(result) != 0 || pipe(hold_) != 0) return -1;
    pid_ = fork();
    if (pid_ == 0) {
      // The child drops its copy of the write end; otherwise its own descriptor would keep the
      // read below from ever seeing end of file.
      close(hold_[1]);
      PortRegistration r;
      std::string error;
      const int com = RegisterPort(kind, 0, path, &r, &error) ? r.com : -1;
      [[maybe_unused]] ssize_t n = write(result[1], &com, sizeof com);
      char c;
      n = read(hold_[0], &c, 1);  // until the parent closes its end
      // _exit ends the child without unwinding back into the test or running atexit handlers, so
      // nothing unregisters the port.
      _exit(0);
    }
    close(result[1]);
    // The parent drops the read end, so that closing hold_[1] in End is the last writer going away
    // and the child's read returns.
    close(hold_[0]);
    int com = -1;
    // A short read, such as from a child that died before writing, is reported as -1.
    if (read(result[0], &com, sizeof com) != static_cast<ssize_t>(sizeof com)) com = -1;
    close(result[0]);
    return com;
  }
  // Closing hold_[1] releases the child, and waitpid waits until it has really exited before a
  // test checks how its entries are pruned. Setting pid_ to -1 makes a second call (from the
  // destructor) do nothing.
  void End() {
    if (pid_ <= 0) return;
    close(hold_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int hold_[2] = {-1, -1};
};

// The pseudo-terminals stay open throughout: what is pruned is decided by
// the owner having ended, not by its device being gone.
class DeadOwnerTest : public ::testing::Test {
 protected:
  // The empty consoles file and the FakeSysfs root are the inputs RefreshHardwareKeys is given in
  // these tests.
  void SetUp() override {
    for (platform::Pty& p : ptys_) ASSERT_EQ(platform::OpenPty(&p), 0);
    consoles_ = home_.path() + "/consoles";
    std::ofstream(consoles_) << "";
  }
  void TearDown() override {
    for (platform::Pty& p : ptys_) platform::ClosePty(&p);
  }
  fltest::TempHome home_;
  fltest::FakeSysfs tree_;
  platform::Pty ptys_[3];
  std::string consoles_;
};

// The child takes COM1 and USBSER000, and this process takes COM2 and USBSER001. A refresh keeps
// the child's entries while it runs and drops them once End has reaped it.
TEST_F(DeadOwnerTest, ARefreshRemovesTheRegistrationsOfEndedProcesses) {
  ChildRegistration child;
  ASSERT_EQ(child.Start(Kind::kUsb, ptys_[0].slave_path), 1);
  PortRegistration live;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kUsb, 0, ptys_[1].slave_path, &live, &error)) << error;
  ASSERT_EQ(live.device_name, "\\Device\\USBSER001");
  ASSERT_EQ(platform::RefreshHardwareKeys(tree_.root(), consoles_).error, 0);
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), ptys_[0].slave_path) << "its owner still runs";

  child.End();
  ASSERT_EQ(platform::RefreshHardwareKeys(tree_.root(), consoles_).error, 0);
  EXPECT_EQ(Hklm(kComMapKey, "COM1"), "");
  EXPECT_EQ(Hklm(kComMapKey, "COM2"), ptys_[1].slave_path);
  // The live port's name closes the gap, as discovery stops at a missing one.
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "COM2");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER001"), "");
  // UnregisterPort still finds the live port after its name moved from USBSER001 to USBSER000, and
  // removes both values.
  UnregisterPort(live);
  EXPECT_EQ(Hklm(kComMapKey, "COM2"), "");
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\USBSER000"), "");
}

// The dead child's COM1 and BthModem0 point at the same pseudo-terminal the new registration asks
// for.
TEST_F(DeadOwnerTest, TheNextRegistrationRemovesThemToo) {
  ChildRegistration child;
  ASSERT_EQ(child.Start(Kind::kBluetooth, ptys_[0].slave_path), 1);
  child.End();
  // The dead simulator's pseudo-terminal now serves another program, which
  // registers it: COM1 must not keep pointing at it besides.
  PortRegistration next;
  std::string error;
  ASSERT_TRUE(RegisterPort(Kind::kBluetooth, 0, ptys_[0].slave_path, &next, &error)) << error;
  EXPECT_EQ(next.com, 1);
  EXPECT_EQ(next.device_name, "\\Device\\BthModem0");
  int mapped = 0;
  // Counts the COM1 to COM4 map values naming the pseudo-terminal; exactly one means the stale
  // COM1 was reused, not joined by a second entry.
  for (int com = 1; com <= 4; ++com) {
    if (Hklm(kComMapKey, "COM" + std::to_string(com)) == ptys_[0].slave_path) ++mapped;
  }
  EXPECT_EQ(mapped, 1);
  // No BthModem1 means the dead entry was replaced rather than kept alongside.
  EXPECT_EQ(Hklm(kSerialCommKey, "\\Device\\BthModem1"), "");
  UnregisterPort(next);
}

}  // namespace
}  // namespace phonesim
