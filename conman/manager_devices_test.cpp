// The manager's device routines on a fake machine: ports that arrive and
// leave, device-node changes, driverless USB phones and the driver
// installer. The comm servers are in-process fakes; time is virtual.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "conman/manager.h"
#include "conman/usb_devices.h"
#include "platform/device_change.h"
#include "platform/event_loop.h"
#include "tests/support/fake_comm_server.h"
#include "tests/support/fake_machine.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"
#include "tools/flphonesim/registration.h"

namespace conman {
namespace {

using platform::kDeviceArrival;
using platform::kDeviceRemoveComplete;
using platform::kDevNodesChanged;
using platform::PackPortBroadcast;

// Drives a Manager through device notifications on a fake machine and checks what it queues,
// removes and records. The fixture builds the Manager with an environment whose callbacks send
// server starts to fake comm servers, record started programs and answer running-program checks
// from a set. StartManager loads it and pumps virtual time so the start-up search is over. Tests
// then post or call DeviceChange, read pending_ports as "port;type" text, and inspect the table
// and the registry. The UsbDevicesTest cases check the pure helpers for installer arguments, phone
// descriptions, ignore text and day counts without a manager.
const uint32_t kHkcu = common::kHkeyCurrentUser;
constexpr const char* kNokia = "Nokia 6230i";

// The fake machine's ports (tests/support/fake_machine.h): COM1 infrared,
// COM2 Bluetooth, COM3 USB CDC-ACM, COM4 plain serial, COM5 USB-serial.
class ManagerDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hardware keys follow the fake sysfs, so tests that add or remove devices call this again
    // before starting the manager.
    machine_.RefreshHardwareKeys();
    // Leftovers of another test's manager in this process.
    portdiscovery::ResetPortsState();
  }
  void TearDown() override {
    // Each port added by RegisterUsbPort is unregistered here, so a later test does not find it.
    for (auto& r : registrations_) phonesim::UnregisterPort(r);
  }

  // A manager after its start-up search (TimerInit and a supervisor tick).
  void StartManager() {
    ManagerEnv env;
    env.start_server = servers_.Starter();
    env.window_process = [this](platform::HWND window) { return servers_.ServerOf(window); };
    // Records "program args" and reports pid 4242, which the installer test expects back from
    // InstallDriver.
    env.start_program = [this](const std::string& program, const std::string& args, int32_t) {
      started_.push_back(program + " " + args);
      return 4242;
    };
    env.is_running = [this](const std::string& name) { return running_.count(name) > 0; };
    manager_ = std::make_unique<Manager>(env);
    // An ASSERT in a void helper only leaves the helper, so a failed Load still lets the test body
    // run.
    ASSERT_TRUE(manager_->Load(false));
    platform::PumpFor(1500);
  }

  // A port registered the way the phone simulator registers its own.
  void RegisterUsbPort(int com) {
    phonesim::PortRegistration r;
    std::string error;
    // The device path is 9000 plus the COM number, for example "/dev/pts/9009" for COM9.
    ASSERT_TRUE(phonesim::RegisterPort(phonesim::Kind::kUsb, com,
                                       "/dev/pts/" + std::to_string(9000 + com), &r, &error))
        << error;
    registrations_.push_back(r);
  }

  // The 1361s every fake server received for `port`, with their arrival time.
  std::vector<fltest::Message> AddInstancesFor(int port) {
    std::vector<fltest::Message> out;
    // Messages of every fake server are scanned; the port is the part of lparam kept by
    // kAddPortMask.
    for (const fltest::Message& m : servers_.messages().messages()) {
      if (m.msg == ovcomm::WM_ovCommAddInstance &&
          (static_cast<uint32_t>(m.lparam) & ovcomm::kAddPortMask) == static_cast<uint32_t>(port)) {
        out.push_back(m);
      }
    }
    return out;
  }

  int DriverlessEntries() const {
    int n = 0;
    for (int32_t i = 0; i < manager_->table().size(); ++i) {
      const PhoneEntry& e = manager_->table().at(i);
      // Only entries whose flags are exactly kLinkNoPort and kLinkUsb and that have no COM port
      // count, so an entry with any extra flag is left out.
      if (e.LinkFlags == (kLinkNoPort | kLinkUsb) && e.ComPort == 0) ++n;
    }
    return n;
  }

  std::string DevicesKey(const std::string& description) const {
    // For example the Nokia of these tests has its values under kCommServerKey + "\Devices\Nokia
    // 6230i".
    return std::string(ovcomm::kCommServerKey) + "\\Devices\\" + description;
  }

  fltest::TempHome home_;
  fltest::ScopedVirtualClock clock_;
  fltest::FakeMachine machine_;
  fltest::FakeCommServers servers_;
  std::vector<phonesim::PortRegistration> registrations_;
  std::vector<std::string> started_;
  std::set<std::string> running_;
  std::unique_ptr<Manager> manager_;
};

TEST_F(ManagerDevicesTest, ArrivingUsbPortIsQueuedWithType4AndProbedAbout200msLater) {
  StartManager();
  RegisterUsbPort(9);
  // Taken before the post, so the measured delay includes the time the message waits in the queue.
  const int64_t posted_at = platform::TickCount();
  ASSERT_TRUE(platform::PostMessage(manager_->hwnd(), platform::WM_DEVICECHANGE, kDeviceArrival,
                                    PackPortBroadcast(9)));
  platform::PumpUntil([&] { return !manager_->pending_ports().empty(); }, 100);
  EXPECT_EQ(manager_->pending_ports(), "9;4");
  platform::PumpUntil([&] { return !AddInstancesFor(9).empty(); }, 1000);
  const std::vector<fltest::Message> requests = AddInstancesFor(9);
  ASSERT_EQ(requests.size(), 1u);
  // The probe must come no earlier than kCheckInterval and less than 100 ms after it.
  EXPECT_GE(requests[0].at - posted_at, kCheckInterval);
  EXPECT_LT(requests[0].at - posted_at, kCheckInterval + 100);
  // Sending the probe takes the port off the pending list.
  EXPECT_EQ(manager_->pending_ports(), "");
  const int32_t index = manager_->GetPortIndex(9);
  ASSERT_GE(index, 0);
  EXPECT_EQ(manager_->table().at(index).LinkFlags, kLinkUsb);
}

TEST_F(ManagerDevicesTest, ArrivalsQueueByKindAndIgnoreList) {
  StartManager();
  RegisterUsbPort(9);
  // The manager has already loaded, so the in-process list is set as well as the stored value.
  common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "Ignore", "COM9");
  portdiscovery::GlobalPorts().IgnoredPorts = "COM9";
  struct Case {
    const char* what;
    int com;
    const char* pending;
  };
  const Case cases[] = {
      {"infrared port gets type 2", 1, "1;2"},
      {"Bluetooth port is left to the Bluetooth search", 2, ""},
      {"USB port gets type 4", 3, "3;4"},
      {"an ignored port is not queued", 9, ""},
  };
  for (const Case& c : cases) {
    manager_->DeviceChange(kDeviceArrival, PackPortBroadcast(c.com));
    EXPECT_EQ(manager_->pending_ports(), c.pending) << c.what;
    manager_->TimerCheckTick();  // empties the list for the next case
  }
}

TEST_F(ManagerDevicesTest, RecordsThatNameNoPortAreIgnored) {
  StartManager();
  const int entries = manager_->table().size();
  // Zero, a volume broadcast and a value that is no port broadcast: none names a COM port.
  for (platform::LPARAM record : {0, platform::PackBroadcast(platform::DeviceType::kVolume),
                                  static_cast<platform::LPARAM>(0x7F000005)}) {
    EXPECT_EQ(manager_->DeviceChange(kDeviceArrival, record), 0);
    EXPECT_EQ(manager_->DeviceChange(kDeviceRemoveComplete, record), 0);
  }
  EXPECT_EQ(manager_->pending_ports(), "");
  EXPECT_EQ(manager_->table().size(), entries);
  // The COM5 entry from the start-up search survives the removals above.
  EXPECT_GE(manager_->GetPortIndex(5), 0);
}

TEST_F(ManagerDevicesTest, UnplugRemovesTheEntryAndPostsQuitNowTwiceToItsPortWindow) {
  StartManager();
  const int32_t index = manager_->GetPortIndex(5);
  ASSERT_GE(index, 0);
  // Read before the removal, since the entry and its window are gone afterwards.
  const platform::HWND port_window = manager_->table().at(index).PortWindow;
  ASSERT_NE(port_window, 0);

  manager_->DeviceChange(kDeviceRemoveComplete, PackPortBroadcast(5));
  EXPECT_EQ(manager_->GetPortIndex(5), -1);
  // The quits are posted, so they reach the fake server only when the loop runs.
  platform::PumpFor(50);
  std::vector<platform::LPARAM> quits;
  for (const fltest::Message& m : servers_.messages().To(port_window)) {
    if (m.msg == ovcomm::WM_ovCommQuit) quits.push_back(m.lparam);
  }
  // Exactly two quits, both kQuitNow, and no other quit mode.
  EXPECT_EQ(quits, (std::vector<platform::LPARAM>{ovcomm::ToLParam(ovcomm::QuitMode::kQuitNow),
                                                  ovcomm::ToLParam(ovcomm::QuitMode::kQuitNow)}));
}

TEST_F(ManagerDevicesTest, WithUsbSearchOffArrivalsAreNotQueuedButRemovalsClear) {
  // Plain serial and infrared only: COM4 is probed at start, COM3 and COM5 not.
  common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "SearchOn", "3");
  StartManager();
  ASSERT_EQ(manager_->SearchOn(), 3);
  ASSERT_GE(manager_->GetPortIndex(4), 0);
  RegisterUsbPort(9);
  manager_->DeviceChange(kDeviceArrival, PackPortBroadcast(9));
  // Even infrared COM1, which the setting covers, is not queued on arrival.
  manager_->DeviceChange(kDeviceArrival, PackPortBroadcast(1));
  EXPECT_EQ(manager_->pending_ports(), "");

  // Removal still deletes the COM4 entry probed at start.
  manager_->DeviceChange(kDeviceRemoveComplete, PackPortBroadcast(4));
  EXPECT_EQ(manager_->GetPortIndex(4), -1);
}

// Port 1 arrives while port 12 exists: membership is per port number.
TEST_F(ManagerDevicesTest, DeviceNodesChangedQueuesNewPort1BesidePort12AndRemovesGonePorts) {
  // COM1 is absent at start so that re-adding it later is a new port.
  machine_.sysfs().RemoveTty("ircomm0");
  machine_.RefreshHardwareKeys();
  RegisterUsbPort(12);
  StartManager();
  ASSERT_GE(manager_->GetPortIndex(5), 0);

  machine_.sysfs().AddVirtualTty("ircomm0");
  // Unplugging the USB-serial adapter takes COM5 away.
  machine_.UnplugFtdi();
  machine_.RefreshHardwareKeys();
  // One node change both queues the newly seen COM1 and drops the entry of the vanished COM5.
  EXPECT_EQ(manager_->DeviceChange(kDevNodesChanged, 0), 0);
  EXPECT_EQ(manager_->pending_ports(), "1;4");
  EXPECT_EQ(manager_->GetPortIndex(5), -1);

  // The list now holds port 1: the same change again queues nothing more.
  manager_->TimerCheckTick();
  manager_->DeviceChange(kDevNodesChanged, 0);
  EXPECT_EQ(manager_->pending_ports(), "");
}

TEST_F(ManagerDevicesTest, DriverlessPhoneIsListedAndItsFirstSightingRecorded) {
  machine_.sysfs().AddUsbDevice("1-4", "0421", "0802", "", "Nokia", kNokia);
  machine_.RefreshHardwareKeys();
  StartManager();
  // Computed after start-up, on the same virtual clock the manager reads.
  const std::string today = FormatLastSeen(platform::Now());

  EXPECT_TRUE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 1);
  const int32_t index = manager_->table().FindFirst(
      [](const PhoneEntry& e) { return (e.LinkFlags & kLinkNoPort) != 0; });
  ASSERT_GE(index, 0);
  EXPECT_EQ(manager_->table().at(index).Manufacturer, "Nokia");
  // The model is the description without the maker's word.
  EXPECT_EQ(manager_->table().at(index).Model, "6230i");
  EXPECT_EQ(common::ReadRegValue(kHkcu, DevicesKey(kNokia), "lastseen"), today);

  // Listed again on the next round: the broken entries go first.
  EXPECT_FALSE(manager_->RemovePhoneAllBrokenUSBs());
  EXPECT_EQ(DriverlessEntries(), 0);
  EXPECT_TRUE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 1);
}

TEST_F(ManagerDevicesTest, NoDriverlessPhoneWhileADriverInstallationRuns) {
  machine_.sysfs().AddUsbDevice("1-4", "0421", "0802", "", "Nokia", kNokia);
  machine_.RefreshHardwareKeys();
  StartManager();
  for (const char* program : kDriverInstallPrograms) {
    // Only one program is running at a time, so each one alone must stop the listing.
    running_ = {program};
    EXPECT_FALSE(manager_->AddUninstalledUSBDevices()) << program;
    EXPECT_EQ(DriverlessEntries(), 0) << program;
  }
}

TEST_F(ManagerDevicesTest, DevicesWithDriverOrNotAPhoneAreNotListed) {
  // The Sony Ericsson of the fake machine has its tty (a driver); these do not.
  machine_.sysfs().AddUsbDevice("1-6", "0421", "0803", "", "Nokia", "Nokia USB ROM");
  machine_.sysfs().AddUsbDevice("1-7", "04e8", "6602", "", "Samsung", "Samsung Ethernet Gadget");
  machine_.RefreshHardwareKeys();
  // A Motorola device whose registry entry has a Driver value, so it counts as installed.
  const std::string hklm_key = std::string(platform::kEnumUsbKey) + "\\VID_22B8&PID_0001\\X1";
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyLocalMachine, hklm_key, "DeviceDesc", "Motorola Phone"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, hklm_key, "Class", "USB"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, hklm_key, "Driver", "{36FC}\\0001"));
  StartManager();
  EXPECT_FALSE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 0);
}

TEST_F(ManagerDevicesTest, PhoneWithoutDriverFor31DaysGoesToTheIgnoreListForGood) {
  machine_.sysfs().AddUsbDevice("1-4", "0421", "0802", "", "Nokia", kNokia);
  machine_.RefreshHardwareKeys();
  common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "Ignore", "COM7");
  // Thirty-one days before now, one day past the limit tested below.
  common::WriteRegValue(kHkcu, DevicesKey(kNokia), "lastseen",
                        FormatLastSeen(platform::Now() - std::chrono::hours(24 * 31)));
  StartManager();
  ASSERT_EQ(manager_->IgnoredPorts(), "COM7");

  EXPECT_TRUE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 0);
  // In memory the items are joined with ';'; the stored form separates them with blanks and quotes
  // the item that contains one.
  EXPECT_EQ(manager_->IgnoredPorts(), std::string("COM7;") + kNokia);
  EXPECT_EQ(common::ReadRegValue(kHkcu, ovcomm::kCommServerKey, "Ignore"),
            std::string("COM7 \"") + kNokia + "\"");

  // A fresh manager reads the list back and still leaves the phone out.
  manager_.reset();
  // Cleared as in SetUp, so the new manager must take the list from the registry.
  portdiscovery::ResetPortsState();
  StartManager();
  EXPECT_EQ(manager_->IgnoredPorts(), std::string("COM7;") + kNokia);
  // False here, while the earlier call that moved the phone to the ignore list returned true.
  EXPECT_FALSE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 0);
  EXPECT_EQ(common::ReadRegValue(kHkcu, ovcomm::kCommServerKey, "Ignore"),
            std::string("COM7 \"") + kNokia + "\"");
}

TEST_F(ManagerDevicesTest, PhoneSeen30DaysAgoIsStillListedAndKeepsItsDate) {
  machine_.sysfs().AddUsbDevice("1-4", "0421", "0802", "", "Nokia", kNokia);
  machine_.RefreshHardwareKeys();
  // Thirty days is still within the limit, and the stored date is not replaced by today.
  const std::string seen = FormatLastSeen(platform::Now() - std::chrono::hours(24 * 30));
  common::WriteRegValue(kHkcu, DevicesKey(kNokia), "lastseen", seen);
  StartManager();
  EXPECT_TRUE(manager_->AddUninstalledUSBDevices());
  EXPECT_EQ(DriverlessEntries(), 1);
  EXPECT_EQ(common::ReadRegValue(kHkcu, DevicesKey(kNokia), "lastseen"), seen);
}

TEST_F(ManagerDevicesTest, InstallDriverStartsTheInstallerWithTheNumbersOfTheEntrysMaker) {
  StartManager();
  const int32_t index = manager_->table().Allocate();
  // A driverless entry made by hand, with no port and no phone type set.
  manager_->table().at(index).LinkFlags = kLinkNoPort | kLinkUsb;
  manager_->table().at(index).Manufacturer = "Nokia";

  // With -1 the arguments are those InstallerArguments gives type 5, not those of -1, so the -1 is
  // not passed on as the type; with 3 they are type 3's plus the inf path.
  EXPECT_EQ(manager_->InstallDriver(index, -1, ""), 4242);
  EXPECT_EQ(manager_->InstallDriver(index, 3, "/home/u/driver.inf"), 4242);
  EXPECT_EQ(started_,
            (std::vector<std::string>{"ovInstallDrivers.exe 2 0 0 0 ",
                                      "ovInstallDrivers.exe 125 -1 2 0 /home/u/driver.inf"}));
}

TEST(UsbDevicesTest, InstallerArgumentsByPhoneType) {
  struct Case {
    int32_t type;
    const char* args;
  };
  // Types 1, 0 and -1 share the same fallback; each text ends in a blank where the inf path goes.
  const Case cases[] = {{3, "125 -1 2 0 "}, {5, "2 0 0 0 "},     {6, "130 -1 3 0 "},
                        {8, "3 1 1 0 "},    {11, "160 -1 6 0 "}, {1, "2 -1 0 0 "},
                        {0, "2 -1 0 0 "},   {-1, "2 -1 0 0 "}};
  for (const Case& c : cases) EXPECT_EQ(InstallerArguments(c.type, ""), c.args) << c.type;
}

TEST(UsbDevicesTest, WhichDescriptionsArePhones) {
  struct Case {
    const char* description;
    bool phone;
  };
  // The false cases carry phone makers' names too, so the maker alone does not make a phone.
  const Case cases[] = {
      {"Nokia 6230i", true},
      {"SAMSUNG Mobile USB Modem", true},
      {"LG Electronics Phone", true},
      {"Sony Ericsson K750", true},
      {"", false},
      {"Nokia USB ROM", false},
      {"Samsung Ethernet", false},
      {"Motorola Management Interface", false},
      {"Siemens BULK device", false},
      {"FTDI FT232R", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDriverlessPhoneDescription(c.description), c.phone) << c.description;
  }
}

TEST(UsbDevicesTest, IgnoreTextQuotesItemsWithBlanks) {
  EXPECT_EQ(IgnoreText(""), "");
  EXPECT_EQ(IgnoreText("COM5"), "COM5");
  EXPECT_EQ(IgnoreText("COM5;Nokia 6230i;COM7"), "COM5 \"Nokia 6230i\" COM7");
  EXPECT_TRUE(IgnoreListHas("COM5;Nokia 6230i", "Nokia 6230i"));
  // Items match whole: COM1 is not found inside COM15, and case counts.
  EXPECT_FALSE(IgnoreListHas("COM15", "COM1"));
  EXPECT_FALSE(IgnoreListHas("COM5", "com5"));
}

TEST(UsbDevicesTest, DaysSinceLastSeen) {
  const auto now = fltest::LocalTime(2026, 3, 2, 9, 0, 0);
  EXPECT_EQ(DaysSinceLastSeen(FormatLastSeen(now), now), 0);
  // From 30 January to 2 March is 1 + 28 + 2 = 31 days, as 2026 is not a leap year.
  EXPECT_EQ(DaysSinceLastSeen("2026-01-30", now), 31);
  EXPECT_EQ(DaysSinceLastSeen("2026-01-31", now), 30);
  EXPECT_FALSE(DaysSinceLastSeen("", now).has_value());
  // An impossible date gives no value, the same as an empty or non-date text.
  EXPECT_FALSE(DaysSinceLastSeen("2026-02-30", now).has_value());
  EXPECT_FALSE(DaysSinceLastSeen("yesterday", now).has_value());
}

}  // namespace
}  // namespace conman
