// The Nokia connectivity layer with a scripted provider: the version asked
// once, media monitoring, the registrations, the poll's table rules; the
// Linux provider on a fake sysfs; the manager's use of the layer.
#include "conman/nokia_layer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/regedit.h"
#include "conman/manager_test_fixture.h"
#include "conman/nokia_layer_linux.h"
#include "conman/nokia_layer_scripted.h"
#include "tests/support/temp_home.h"

namespace conman {
namespace {

// One call of the layer's program starter, as the fixture records it.
struct StartedProgram {
  std::string program;
  std::string arguments;
  int32_t show;
};

class NokiaLayerTest : public ::testing::Test {
 protected:
  // Each layer gets the scripted factory and a starter that runs nothing: it records the start in
  // started_ and answers 77, a nonzero result.
  NokiaLayer Layer() {
    return NokiaLayer(ScriptedNokiaFactory(script_),
                      [this](const std::string& p, const std::string& a, int32_t show) {
                        started_.push_back({p, a, show});
                        return 77;
                      });
  }
  // The friendly name and value differ from the inputs so a test can see which fields a poll
  // copies: "Nokia 6230i" gives DeviceName "Nokia 6230i (friendly)" and NokiaValue 3.
  static NokiaDevice Device(const std::string& name, int32_t medium, const std::string& serial,
                            const std::string& address = "") {
    NokiaDevice d;
    d.device_name = name;
    d.friendly_name = name + " (friendly)";
    d.medium = medium;
    d.serial = serial;
    d.address = address;
    d.value = 3;
    return d;
  }
  int Calls(const std::string& call) const {
    int n = 0;
    // Counts exact matches only, so "monitor 8 0" is not counted for "monitor 8 -1".
    for (const std::string& c : script_->calls) n += c == call ? 1 : 0;
    return n;
  }

  // Gives each test its own directory for the files the registrations look for.
  fltest::TempHome home_;
  std::shared_ptr<NokiaScript> script_ = std::make_shared<NokiaScript>();
  std::vector<StartedProgram> started_;
  PhoneTable table_;
};

TEST_F(NokiaLayerTest, TheVersionIsAskedOnceAndEveryObjectReleased) {
  NokiaLayer layer = Layer();
  EXPECT_EQ(layer.GetPCSuiteVersion(), 7.0F);
  EXPECT_EQ(layer.GetPCSuiteVersion(), 7.0F);
  // Two answers, one query: the second comes from the layer's cache.
  EXPECT_EQ(Calls("version"), 1);
  EXPECT_EQ(Calls("initialise"), 1) << "initialised after each creation";
  // Each operation creates, initialises and releases its own object; none is kept between calls.
  EXPECT_EQ(script_->live_objects, 0);

  // A reported 0 is handed to the first caller as is, then cached as -1, so the third call answers
  // -1 without asking the provider.
  script_->version = 0;
  NokiaLayer none = Layer();
  EXPECT_EQ(none.GetPCSuiteVersion(), 0.0F) << "the version asked";
  EXPECT_EQ(none.cached_version(), -1.0F) << "0 is cached as -1";
  EXPECT_EQ(none.GetPCSuiteVersion(), -1.0F);

  // An empty factory: every use answers as if no provider were installed.
  NokiaLayer absent(NokiaFactory{}, ProgramStarter{});
  EXPECT_EQ(absent.GetPCSuiteVersion(), -1.0F) << "no provider: no layer";
  EXPECT_TRUE(absent.GetConnectedDevices().empty());
}

TEST_F(NokiaLayerTest, MediaMonitoringNeedsVersionSix) {
  NokiaLayer layer = Layer();
  // The layer passes medium and stop on unchanged; kMediumUsb shows up as 8 and kMediumBluetooth
  // as 2 in the recorded calls.
  layer.NokiaConnect(kMediumUsb, 0);
  layer.NokiaConnect(kMediumBluetooth, -1);
  EXPECT_EQ(Calls("monitor 8 0"), 1);
  EXPECT_EQ(Calls("monitor 2 -1"), 1);
  script_->version = 5.5F;
  // A second layer on the same script, now reporting 5.5: its NokiaConnect sends no monitoring
  // call, so the count stays at the first layer's 1.
  NokiaLayer old = Layer();
  old.NokiaConnect(kMediumUsb, 0);
  EXPECT_EQ(Calls("monitor 8 0"), 1) << "not with version 5.5";
  EXPECT_EQ(script_->live_objects, 0);
}

TEST_F(NokiaLayerTest, AnObjectThatCannotBeCreatedStartsTheRegistrations) {
  const std::string dir = home_.path() + "/PC Suite";
  std::filesystem::create_directories(dir);
  // An empty file; the registration only needs ConnApi.dll to be there.
  std::ofstream(dir + "/ConnApi.dll") << "";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SOFTWARE\\Wow6432Node\\PC Connectivity Solution",
                                    "PlatformPath", dir));
  // With no object, the layer starts regsvr32 silently on flno.dll, then FLRegSvrUpdate on
  // ConnApi.dll from the 32-bit-view PlatformPath, and sets NokReg to "1".
  script_->creatable = false;
  NokiaLayer layer = Layer();
  EXPECT_EQ(layer.GetPCSuiteVersion(), 0.0F);
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[0].program, "regsvr32.exe");
  EXPECT_NE(started_[0].arguments.find("/s \""), std::string::npos);
  EXPECT_NE(started_[0].arguments.find("flno.dll\""), std::string::npos);
  EXPECT_EQ(started_[1].program, "FLRegSvrUpdate.exe");
  EXPECT_EQ(started_[1].arguments, "\"" + dir + "/ConnApi.dll\"") << "quoted: it has a blank";
  // FLRegSvrUpdate is started with show mode 7; regsvr32 gets "/s" instead.
  EXPECT_EQ(started_[1].show, 7);
  EXPECT_EQ(
      common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer", "NokReg"),
      "1");
  EXPECT_EQ(layer.cached_version(), 0.0F) << "the next use tries again";

  // Once per installation, unless forced.
  started_.clear();
  // NokReg is already "1": this failure runs regsvr32 again but not FLRegSvrUpdate;
  // RegigsterConnApi(-1) below starts FLRegSvrUpdate anyway.
  layer.GetPCSuiteVersion();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, "regsvr32.exe");
  layer.RegigsterConnApi(-1);
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(started_[1].program, "FLRegSvrUpdate.exe");
  // Repeated failures must not pile up warnings past 4.
  EXPECT_LE(layer.registration_warnings(), 4);
}

TEST_F(NokiaLayerTest, RegistrationStopsWithoutPlatformPathOrFile) {
  NokiaLayer layer = Layer();
  // With no PlatformPath value nothing is started; with a PlatformPath whose ConnApi.dll is
  // absent, nothing either, and NokReg stays unset.
  layer.RegigsterConnApi(0);
  EXPECT_TRUE(started_.empty()) << "no PlatformPath";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, "SOFTWARE\\PC Connectivity Solution",
                                    "PlatformPath", home_.path() + "/missing"));
  layer.RegigsterConnApi(0);
  EXPECT_TRUE(started_.empty()) << "no ConnApi.dll there";
  EXPECT_EQ(
      common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer", "NokReg"), "");
}

TEST_F(NokiaLayerTest, QueryOfAnUnregisteredLibraryRegistersIt) {
  // PlatformPath ends in "/": the layer does not add a second one, so the argument is home +
  // "/ConnApi.dll".
  std::ofstream(home_.path() + "/ConnApi.dll") << "";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, "SOFTWARE\\PC Connectivity Solution",
                                    "PlatformPath", home_.path() + "/"));
  // A query answered with kNokiaNotRegistered reports no devices and starts FLRegSvrUpdate alone,
  // without regsvr32.
  script_->query_result = kNokiaNotRegistered;
  NokiaLayer layer = Layer();
  EXPECT_TRUE(layer.GetConnectedDevices().empty());
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, "FLRegSvrUpdate.exe");
  EXPECT_EQ(started_[0].arguments, home_.path() + "/ConnApi.dll") << "no blank: not quoted";
}

TEST_F(NokiaLayerTest, AUsbDeviceUpdatesTheEntryOfItsSerialNumber) {
  // A USB row already known by its IMEI: the poll must update it, not add a row for the same
  // serial.
  const int32_t usb = table_.Allocate();
  table_.at(usb).LinkFlags = kLinkUsb;
  table_.at(usb).ComPort = 5;
  table_.at(usb).Manufacturer = "Nokia";
  table_.at(usb).IMEI = "354321000000001";
  script_->devices = {Device("Nokia 6230i", kMediumUsb, "354321000000001")};
  NokiaLayer layer = Layer();
  EXPECT_TRUE(layer.PollNokiaDevices(table_));
  ASSERT_EQ(table_.size(), 1) << "no new entry";
  const PhoneEntry& e = table_.at(usb);
  // kLinkNokia is added to the row's USB kind, the "Nokia " prefix is cut from the model and the
  // phone type becomes 5, while ComPort and Manufacturer are kept.
  EXPECT_EQ(e.LinkFlags, kLinkUsb | kLinkNokia);
  EXPECT_EQ(e.Model, "6230i");
  EXPECT_EQ(e.Manufacturer, "Nokia");
  EXPECT_EQ(e.DeviceName, "Nokia 6230i (friendly)");
  EXPECT_EQ(e.PhoneType, 5);
  EXPECT_EQ(e.NokiaValue, 3);
  EXPECT_EQ(e.ComPort, 5) << "the port stays";
  EXPECT_EQ(script_->live_objects, 0);
}

TEST_F(NokiaLayerTest, PollsFollowTheReportedDevices) {
  // Three reports: a USB Nokia with a backslash in its name, a Bluetooth phone known only by
  // address, and a medium (99) the layer does not know.
  script_->devices = {Device("Nokia N95\\8GB", kMediumUsb, "111"),
                      Device("SAMSUNG SGH-D900", kMediumBluetooth, "", "563412EE0200"),
                      Device("Nokia 6310i", 99, "333")};
  NokiaLayer layer = Layer();
  EXPECT_TRUE(layer.PollNokiaDevices(table_));
  ASSERT_EQ(table_.size(), 3);
  EXPECT_EQ(table_.at(0).Model, "N95 8GB") << "backslashes as blanks, Nokia removed";
  EXPECT_EQ(table_.at(0).LinkFlags, kLinkUsb | kLinkNokia);
  // "SAMSUNG" from the device name becomes "Samsung".
  EXPECT_EQ(table_.at(1).Manufacturer, "Samsung");
  EXPECT_EQ(table_.at(1).PhoneType, 5);
  EXPECT_EQ(table_.at(1).BdAddress, "563412EE0200");
  EXPECT_EQ(table_.at(1).LinkFlags, kLinkBluetooth | kLinkNokia);
  EXPECT_EQ(table_.at(2).LinkFlags, kLinkBluetooth | kLinkNokia)
      << "an unknown medium keeps the kind of the device before";

  // A poll whose reports match the table answers false; only additions, updates and removals
  // answer true.
  EXPECT_FALSE(layer.PollNokiaDevices(table_)) << "unchanged devices: no change";
  EXPECT_FALSE(layer.PollNokiaDevices(table_));

  // Dropping the first report frees row 0 on the next poll, while rows 1 and 2 keep their places.
  script_->devices.erase(script_->devices.begin());
  EXPECT_TRUE(layer.PollNokiaDevices(table_));
  EXPECT_TRUE(table_.at(0).IsFree()) << "a device no longer reported loses its entry";
  EXPECT_EQ(table_.at(1).Manufacturer, "Samsung");

  // A reappearing device takes the free row again.
  script_->devices.push_back(Device("Nokia 6230i", kMediumUsb, "444"));
  EXPECT_TRUE(layer.PollNokiaDevices(table_));
  EXPECT_EQ(table_.size(), 3);
  // The new device takes free row 0, so the table stays at 3 rows.
  EXPECT_EQ(table_.at(0).Model, "6230i");
}

TEST_F(NokiaLayerTest, EmptyIdentitiesMatchNoEntry) {
  const int32_t other = table_.Allocate();
  table_.at(other).LinkFlags = kLinkBluetooth;
  table_.at(other).Manufacturer = "Sony Ericsson";
  table_.at(other).BdAddress = "030201D90A00";
  // Empty serial on the report and empty IMEI on the row must not count as the same identity; the
  // report's address differs from the row's too, so a new row is added.
  script_->devices = {Device("Nokia 6230i", kMediumBluetooth, "", "563412EE0200")};
  NokiaLayer layer = Layer();
  EXPECT_TRUE(layer.PollNokiaDevices(table_));
  EXPECT_EQ(table_.at(other).Manufacturer, "Sony Ericsson") << "another phone stays";
  EXPECT_EQ(table_.size(), 2);
}

// Writes text plus a newline, the way sysfs attribute files read, creating the directories first.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text << "\n";
}

TEST_F(NokiaLayerTest, LinuxProviderReadsUsbPhonesAndPhonetInterfaces) {
  const std::string sys = home_.path() + "/sys";
  const std::string devices = sys + "/devices/usb1";
  // 1-1 has no manufacturer file: it is reported under its product name alone.
  WriteFile(devices + "/1-1/idVendor", "0421");
  WriteFile(devices + "/1-1/product", "Nokia N900");
  WriteFile(devices + "/1-1/serial", "NOK123");
  // 1-2 has one: the name is manufacturer and product joined by a blank.
  WriteFile(devices + "/1-2/idVendor", "04e8");
  WriteFile(devices + "/1-2/manufacturer", "SAMSUNG");
  WriteFile(devices + "/1-2/product", "Mobile USB Modem");
  WriteFile(devices + "/1-2/serial", "SAM456");
  // 1-3 must not be reported.
  WriteFile(devices + "/1-3/idVendor", "1234");
  WriteFile(devices + "/1-3/product", "Not a phone");
  // 1-4 has no serial file; it is reached through phonet0's device link, the interface under it,
  // and comes out as "Nokia E7" with an empty serial.
  WriteFile(devices + "/1-4/idVendor", "0001");
  WriteFile(devices + "/1-4/product", "E7");
  WriteFile(devices + "/1-4/1-4:1.0/interface", "Phonet");
  std::filesystem::create_directories(sys + "/bus/usb/devices");
  for (const char* d : {"1-1", "1-2", "1-3", "1-4"}) {
    std::filesystem::create_directory_symlink(devices + "/" + d, sys + "/bus/usb/devices/" + d);
  }
  WriteFile(sys + "/class/net/phonet0/type", "820");
  std::filesystem::create_directory_symlink(devices + "/1-4/1-4:1.0",
                                            sys + "/class/net/phonet0/device");
  // A network interface of another type adds nothing.
  WriteFile(sys + "/class/net/eth0/type", "1");

  const std::unique_ptr<NokiaConnectivity> provider = MakeLinuxNokiaProvider(sys, false);
  float version = 0;
  provider->Version(&version);
  EXPECT_EQ(version, kLinuxNokiaVersion);
  std::vector<NokiaDevice> found;
  int32_t result = -1;
  provider->ConnectedDevices(&found, &result);
  EXPECT_EQ(result, 0);
  std::vector<std::string> names;
  for (const NokiaDevice& d : found) {
    EXPECT_EQ(d.medium, kMediumUsb) << d.device_name;
    names.push_back(d.device_name + "/" + d.serial);
  }
  // Sorted because the order of the directory scan is not fixed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Nokia E7/", "Nokia N900/NOK123",
                                             "SAMSUNG Mobile USB Modem/SAM456"}));
}

class ManagerNokiaTest : public testing::ManagerTest {
 protected:
  // Starts a manager on the scripted layer and runs it just past its init interval, so the Nokia
  // start-up has happened.
  Manager& StartNokia() {
    ManagerEnv env = Env();
    env.nokia_layer = ScriptedNokiaFactory(script_);
    manager_ = std::make_unique<Manager>(env);
    EXPECT_TRUE(manager_->Load(false));
    Run(kInitInterval + 10);
    return *manager_;
  }
  std::shared_ptr<NokiaScript> script_ = std::make_shared<NokiaScript>();
};

TEST_F(ManagerNokiaTest, StartMonitorsTheSearchedMediaAndTheSupervisorPolls) {
  // SearchOn 0 stops the port search; the Nokia layer is left as the only source of rows.
  SetCommServer("SearchOn", "0");
  NokiaDevice d;
  d.device_name = "Nokia 6230i";
  d.medium = kMediumUsb;
  d.serial = "354321000000001";
  script_->devices = {d};
  Manager& m = StartNokia();
  EXPECT_EQ(m.SearchOnNokia(), kDefaultSearchOnNokia);
  std::vector<std::string> monitors;
  for (const std::string& c : script_->calls) {
    if (c.rfind("monitor", 0) == 0) monitors.push_back(c);
  }
  // Stop 0 for each medium of the default Nokia mask, in USB, Bluetooth, infrared order.
  EXPECT_EQ(monitors, (std::vector<std::string>{"monitor 8 0", "monitor 2 0", "monitor 4 0"}))
      << "USB, Bluetooth, infrared; serial is not in the default mask";
  // Past one supervisor interval the poll has run and the device is in the table, keyed by its
  // serial in IMEI.
  Run(kSupervisorInterval + 10);
  const int32_t i =
      m.table().FindFirst([](const PhoneEntry& e) { return e.IMEI == "354321000000001"; });
  ASSERT_GE(i, 0);
  EXPECT_EQ(m.table().at(i).LinkFlags, kLinkUsb | kLinkNokia);
  script_->devices.clear();
  // The next poll without the device frees its row.
  Run(kSupervisorInterval);
  EXPECT_TRUE(m.table().at(i).IsFree());
}

TEST_F(ManagerNokiaTest, NoVersionSwitchesTheNokiaSearchOff) {
  SetCommServer("SearchOn", "0");
  // A layer answering version 0 switches the Nokia search off at start.
  script_->version = 0;
  Manager& m = StartNokia();
  EXPECT_EQ(m.SearchOnNokia(), 0);
  const size_t calls = script_->calls.size();
  Run(3 * kSupervisorInterval);
  // No call of any kind reaches the layer after start-up.
  EXPECT_EQ(script_->calls.size(), calls) << "no polls";
}

}  // namespace
}  // namespace conman
