/*
 * Tests PlanDrivers and the ovInstallDrivers program on a fake sysfs tree built in SetUp. One test
 * checks the returned plans field by field. Another runs the program without --apply and compares
 * a full snapshot of the tree taken before and after the run. A third runs the program on an empty
 * tree with assorted command lines, checking each exit code and a fragment of its output.
 */
#include "tools/ovinstalldrivers/driver_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/fake_sysfs.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace installdrivers {
namespace {
namespace fs = std::filesystem;

// A fake machine with two phones that have no tty: a Sony Ericsson whose
// second interface is CDC ACM, and a Nokia with vendor-specific interfaces
// only. An FTDI adapter (not a phone maker) and a Samsung with a tty bound
// must not be listed.
class DriverPlanTest : public ::testing::Test {
 protected:
  // Device 1-2 gets interface 1.0 (class 0a) and 1.1 (class 02, subclass 02), so only the second
  // makes it cdc_acm. Devices 1-3 and 1-4 have just an ff/ff interface. Device 1-5 has a ttyACM0,
  // which keeps it off the driverless list.
  void SetUp() override {
    sysfs_.AddUsbDevice("1-2", "0fce", "d042", "SE1234", "Sony Ericsson", "K750", 2);
    AddInterface("1-2", 0, "0a", "00");
    AddInterface("1-2", 1, "02", "02");
    sysfs_.AddUsbDevice("1-3", "0421", "0802", "", "Nokia", "Nokia 6230i", 1);
    AddInterface("1-3", 0, "ff", "ff");
    sysfs_.AddUsbDevice("1-4", "0403", "6001", "A50285BI", "FTDI", "FT232R", 1);
    AddInterface("1-4", 0, "ff", "ff");
    sysfs_.AddUsbDevice("1-5", "04e8", "6601", "", "Samsung", "SGH-Z720", 1);
    sysfs_.AddAcmTty("1-5", "ttyACM0");
  }

  void AddInterface(const std::string& bus, int n, const std::string& cls,
                    const std::string& subclass) {
    // canonical follows the devices entry to the real device directory. The interface is named
    // "<bus>:1.<n>", which is the prefix HasAcmInterface looks for.
    const fs::path dev = fs::canonical(fs::path(sysfs_.root()) / "bus/usb/devices" / bus);
    const fs::path itf = dev / (bus + ":1." + std::to_string(n));
    fs::create_directories(itf);
    std::ofstream(itf / "bInterfaceClass") << cls << "\n";
    std::ofstream(itf / "bInterfaceSubClass") << subclass << "\n";
  }

  // Every file of the tree with its content, to see that nothing was written.
  std::map<std::string, std::string> Snapshot() const {
    // Symlinks are recorded by their target and are not followed, and directories are recorded as
    // "<dir>". A file, link or directory created anywhere in the tree therefore changes the map.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(sysfs_.root())) {
      if (e.is_symlink()) {
        files[e.path().string()] = "-> " + fs::read_symlink(e.path()).string();
      } else if (e.is_regular_file()) {
        std::ifstream in(e.path());
        std::stringstream s;
        s << in.rdbuf();
        files[e.path().string()] = s.str();
      } else {
        files[e.path().string()] = "<dir>";
      }
    }
    return files;
  }

  fltest::FakeSysfs sysfs_;
};

TEST_F(DriverPlanTest, CdcAcmPhoneGetsCdcAcmAndVendorSpecificPhoneGetsOptionWithItsIds) {
  const std::vector<DriverPlan> plans = PlanDrivers(sysfs_.root());
  // Exactly two plans come back, in bus path order: 1-2 before 1-3. The FTDI and Samsung devices
  // are left out.
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].bus_path, "1-2");
  EXPECT_EQ(plans[0].kind, DriverKind::kCdcAcm);
  EXPECT_EQ(plans[0].driver, "cdc_acm");
  EXPECT_EQ(plans[0].command, "modprobe cdc_acm");
  EXPECT_EQ(plans[1].bus_path, "1-3");
  EXPECT_EQ(plans[1].kind, DriverKind::kOptionNewId);
  EXPECT_EQ(plans[1].driver, "option");
  // The new_id path is built under the fake root, so nothing points into the real /sys.
  EXPECT_EQ(plans[1].new_id, sysfs_.root() + "/bus/usb-serial/drivers/option1/new_id");
  EXPECT_EQ(plans[1].command, "modprobe option && echo 0421 0802 > " + plans[1].new_id);
}

TEST_F(DriverPlanTest, ProgramListsBothPhonesAndWritesNothingWithoutApply) {
  // The four numbers include "-1", which checks that a negative number is accepted. They are taken
  // and ignored, and no --apply is given.
  const auto before = Snapshot();
  const fltest::ProgramResult r = fltest::RunProgram(
      {fltest::BinDir() + "/ovInstallDrivers", "--sysfs", sysfs_.root(), "125", "-1", "2", "0"});
  ASSERT_TRUE(r.finished) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("USB 1-2 0fce:d042 Sony Ericsson K750: CDC ACM interface, served by the "
                       "kernel driver cdc_acm"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("USB 1-3 0421:0802 Nokia Nokia 6230i: vendor-specific interface, served "
                       "by the kernel driver option with its id 0421 0802 written to"),
            std::string::npos)
      << r.out;
  // 0403:6001 is left out because FTDI is not a phone maker, and 04e8:6601 because it already has
  // a tty.
  EXPECT_EQ(r.out.find("0403:6001"), std::string::npos) << "not a phone maker: " << r.out;
  EXPECT_EQ(r.out.find("04e8:6601"), std::string::npos) << "has its tty already: " << r.out;
  EXPECT_NE(r.out.find("nothing changed; run again with --apply"), std::string::npos) << r.out;
  // The whole tree must be unchanged, checking that nothing was written without --apply.
  EXPECT_EQ(Snapshot(), before);
}

TEST(DriverPlanProgramTest, CommandLinesAndMachinesWithoutSuchPhone) {
  fltest::FakeSysfs empty;
  const std::string bin = fltest::BinDir() + "/ovInstallDrivers";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  };
  // --help exits 0 before any scan. The empty tree gives 3, even when a dropped file is reported
  // first. Three numbers give 2. "--force" is neither a number nor a file, because it starts with
  // "--".
  const Case cases[] = {
      {"help", {"--help"}, 0, "Usage: ovInstallDrivers"},
      {"no phone", {"--sysfs", empty.root()}, 3, "no USB phone without a serial driver found"},
      {"numbers and a dropped file",
       {"--sysfs", empty.root(), "2", "0", "0", "0", "/tmp/driver.inf"},
       3,
       "driver file /tmp/driver.inf: not needed"},
      {"three numbers", {"--sysfs", empty.root(), "2", "0", "0"}, 2, "four numbers or none"},
      {"unknown option", {"--force"}, 2, "unexpected argument '--force'"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {bin};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const fltest::ProgramResult r = fltest::RunProgram(argv);
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.out << r.err;
    // The output and error streams are searched together, since some messages go to stdout and
    // others to stderr.
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << ": " << r.out << r.err;
  }
}

}  // namespace
}  // namespace installdrivers
