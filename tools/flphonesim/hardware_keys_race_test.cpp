// Refreshes of the hardware keys and simulators registering their ports, all
// at once in separate processes (each with its own store connection): the
// numbering must come out as if they had run one after another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/hardware_keys.h"
#include "platform/registry.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/registry_values.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace phonesim {
namespace {

namespace reg = platform::registry;
using Values = fltest::RegistryValues;

constexpr int kRefreshers = 8;
constexpr int kSimulators = 4;
constexpr int kRefreshesEach = 3;
constexpr int kRounds = 4;
constexpr int kHubAdapters = 16;
// Refreshers start a few milliseconds apart, so that some of them read the
// keys while the simulators are registering.
constexpr int kStaggerMs = 3;

const std::string kComNumbersKey = std::string(platform::kHardwareKeysKey) + "\\ComNumbers";

// Refreshes in a child process of its own, started `delay_ms` after the
// parent closes the write end of the `go` pipe. Exit status 0 when every refresh succeeded.
pid_t ForkRefresher(const int go[2], int delay_ms, const std::string& sysfs,
                    const std::string& consoles) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(go[1]);
  pollfd p{go[0], POLLIN, 0};
  char c;
  const bool released = poll(&p, 1, 30000) == 1 && read(go[0], &c, 1) == 0;
  usleep(static_cast<useconds_t>(delay_ms) * 1000);
  int failures = released ? 0 : 1;
  for (int i = 0; i < kRefreshesEach; ++i) {
    if (platform::RefreshHardwareKeys(sysfs, consoles).error != 0) ++failures;
  }
  _exit(failures == 0 ? 0 : 1);
}

// One session: two devices known from an earlier refresh (one of them
// unplugged since, both keep their numbers) and new devices plugged
// meanwhile, numbered by whichever refresh comes first.
struct Machine {
  Machine() {
    consoles = home.path() + "/consoles";
    std::ofstream(consoles) << "";
    tree.AddUart("ttyS1", 4, "00:01");
    tree.AddUsbDevice("1-2", "0403", "6001", "A50285BI", "FTDI", "FT232R USB UART");
    tree.AddUsbSerialTty("1-2", "ttyUSB0", "ftdi_sio");
    EXPECT_EQ(platform::RefreshHardwareKeys(tree.root(), consoles).error, 0);
    kept = fltest::LocalMachineValuesOf(kComNumbersKey);
    EXPECT_EQ(kept.size(), 2u);
    tree.RemoveUsbDevice("1-2");
    tree.AddUart("ttyS2", 4, "00:02");
    tree.AddUsbDevice("1-3", "067b", "2303", "", "Prolific", "USB-Serial Controller");
    tree.AddUsbSerialTty("1-3", "ttyUSB1", "pl2303");
    tree.AddUsbDevice("1-4", "0fce", "d0e1", "", "Sony Ericsson", "K750", 2);
    tree.AddAcmTty("1-4", "ttyACM0", 1);
    tree.AddVirtualTty("rfcomm0", "00:1E:3A:11:22:33", "1");
    // A hub full of adapters: the first refresh has many numbers to give.
    for (int i = 0; i < kHubAdapters; ++i) {
      const std::string bus = "2-1." + std::to_string(i + 1);
      const std::string tty = "ttyUSB" + std::to_string(i + 2);
      tree.AddUsbDevice(bus, "0403", "6001", "HUB" + std::to_string(i), "FTDI", "FT232R USB UART");
      tree.AddUsbSerialTty(bus, tty, "ftdi_sio");
      present.insert("/dev/" + tty);
    }
  }
  std::set<std::string> present = {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyUSB1", "/dev/ttyACM0",
                                   "/dev/rfcomm0"};
  fltest::TempHome home;
  fltest::FakeSysfs tree;
  std::string consoles;
  Values kept;
};

TEST(HardwareKeysRace, RefreshesAndSimulatorsAtOnceKeepOneConsistentNumbering) {
  const std::string program = fltest::BinDir() + "/flphonesim";
  for (int round = 0; round < kRounds && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Machine m;
    ASSERT_FALSE(::testing::Test::HasFailure());
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    std::vector<pid_t> refreshers;
    for (int i = 0; i < kRefreshers; ++i) {
      refreshers.push_back(
          ForkRefresher(go, i * (1 + round % kStaggerMs), m.tree.root(), m.consoles));
      ASSERT_GT(refreshers.back(), 0);
    }
    close(go[0]);
    SimProcess sims[kSimulators];
    std::string error;
    const char* kinds[kSimulators] = {"usb", "usb", "bluetooth", "serial"};
    for (int i = 0; i < kSimulators; ++i) {
      ASSERT_TRUE(sims[i].Launch(program, {"--profile", "k800i", "--kind", kinds[i]}, &error))
          << error;
    }
    close(go[1]);  // the refreshers start while the simulators register
    for (pid_t pid : refreshers) {
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a refresh failed";
    }
    for (SimProcess& s : sims) ASSERT_TRUE(s.WaitReady(&error)) << error;

    // Numbers given out during the race stay what they are.
    const Values numbers = fltest::LocalMachineValuesOf(kComNumbersKey);
    ASSERT_EQ(platform::RefreshHardwareKeys(m.tree.root(), m.consoles).error, 0);
    EXPECT_EQ(fltest::LocalMachineValuesOf(kComNumbersKey), numbers) << "a device's number changed";
    for (const auto& [id, com] : m.kept) {
      EXPECT_EQ(numbers.count(id) ? numbers.at(id) : "", com) << "lost the number of " << id;
    }
    std::set<std::string> kept_coms;
    for (const auto& [id, com] : numbers) kept_coms.insert(com);
    EXPECT_EQ(kept_coms.size(), numbers.size()) << "two devices share a number";

    const Values arbiter = fltest::LocalMachineValuesOf(platform::kComNameArbiterKey);
    const Values serial = fltest::LocalMachineValuesOf(platform::kSerialCommKey);
    std::map<std::string, int> listed;  // device path -> COM names mapping to it
    for (const auto& [com, path] : arbiter) ++listed[path];
    for (const std::string& d : m.present) EXPECT_EQ(listed[d], 1) << d;
    for (const SimProcess& s : sims) {
      const std::string com = "COM" + std::to_string(s.com());
      EXPECT_EQ(arbiter.count(com) ? arbiter.at(com) : "", s.path()) << "simulator on " << com;
      EXPECT_EQ(serial.count(s.device_name()) ? serial.at(s.device_name()) : "", com);
      EXPECT_EQ(listed[s.path()], 1) << s.path();
      EXPECT_FALSE(kept_coms.count(com)) << com << " is kept for a device";
    }
    EXPECT_EQ(arbiter.size(), m.present.size() + kSimulators);
    std::set<std::string> coms;
    for (const auto& [name, com] : serial) {
      EXPECT_TRUE(coms.insert(com).second) << com << " is listed twice";
      EXPECT_TRUE(arbiter.count(com)) << com << " has no device";
    }
    EXPECT_EQ(serial.size(), arbiter.size());
    // Taken one after another, every number is the lowest free one when it is
    // given: a number given twice and then moved leaves a gap.
    std::set<int> given;
    for (const auto& [id, com] : numbers) given.insert(atoi(com.c_str() + 3));
    for (const SimProcess& s : sims) given.insert(s.com());
    std::set<int> expected;
    for (int n = 1; n <= static_cast<int>(numbers.size()) + kSimulators; ++n) expected.insert(n);
    EXPECT_EQ(given, expected);
    for (SimProcess& s : sims) EXPECT_EQ(s.Stop(), 0);
  }
}

}  // namespace
}  // namespace phonesim
