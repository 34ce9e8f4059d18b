// Stack detection on BlueZ: the radio probe against BlueZ's interface from
// python3-dbusmock, the other stacks' traces, and the helper's place.
#include "conman/bt_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/regedit.h"
#include "platform/bluez/testing/mock_bluez.h"
#include "tests/support/temp_home.h"

namespace conman {
namespace {

// Skipped when dbusmock cannot run. The system bus is first pointed at a socket that does not
// exist, so the probe fails with "system bus" in its reason and the kind stays kNone. A mock with
// no adapter then gives the exact message, and adding hci0 gives a radio and kMicrosoft.
TEST(BtStack, TheRadioProbeAsksBlueZ) {
  fltest::TempHome home;
  std::string why;
  if (!bluez::MockBluez::Available(&why)) GTEST_SKIP() << why;
  {
    const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The old value is copied before setenv, because the getenv pointer may not stay valid after
    // the variable changes.
    const std::string saved = previous ? previous : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/fernlink-bus", 1);
    EXPECT_FALSE(ProbeBluezRadio(&why));
    EXPECT_NE(why.find("system bus"), std::string::npos) << why;
    const BtStackInfo info = GetCurBtStack({});
    EXPECT_EQ(info.kind, BtStack::kNone) << "no bus: the ports are searched";
    EXPECT_FALSE(info.radio_present);
    EXPECT_FALSE(info.why.empty());
    // The variable is restored, or removed if it was unset, so the mock below and later tests use
    // the normal bus.
    if (previous) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  bluez::MockBluez mock;
  ASSERT_TRUE(mock.Start(&why)) << why;
  why.clear();
  EXPECT_FALSE(ProbeBluezRadio(&why));
  EXPECT_EQ(why, "BlueZ lists no Bluetooth adapter");
  ASSERT_FALSE(mock.AddAdapter("hci0", &why).empty()) << why;
  EXPECT_TRUE(ProbeBluezRadio(&why));
  const BtStackInfo info = GetCurBtStack({});
  EXPECT_EQ(info.kind, BtStack::kMicrosoft);
  EXPECT_TRUE(info.radio_present);
}

// A no-radio probe and a fresh home give kNone. An InstallPath under a subkey starting with "V",
// pointing at a folder holding ECCenter.exe, gives kToshiba.
TEST(BtStack, OtherStacksByTheTracesTheirInstallersLeave) {
  fltest::TempHome home;
  const auto no_radio = [](std::string* why) {
    *why = "none";
    return false;
  };
  EXPECT_EQ(GetCurBtStack(no_radio).kind, BtStack::kNone);

  const std::string toshiba = home.path() + "/toshiba";
  std::filesystem::create_directories(toshiba);
  std::ofstream(toshiba + "/ECCenter.exe") << "";
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SOFTWARE\\Toshiba\\BluetoothStack\\V5.10", "InstallPath",
                                    toshiba));
  EXPECT_EQ(GetCurBtStack(no_radio).kind, BtStack::kToshiba);

  // The Toshiba traces stay in place, so getting kWidcomm shows the order of the checks; a radio
  // then beats both.
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine,
                                    "SOFTWARE\\Wow6432Node\\Widcomm\\BTConfig\\Applications\\0001",
                                    "Description", "Serial port"));
  EXPECT_EQ(GetCurBtStack(no_radio).kind, BtStack::kWidcomm) << "Widcomm is tested first";
  EXPECT_EQ(GetCurBtStack([](std::string*) { return true; }).kind, BtStack::kMicrosoft)
      << "a radio wins";
}

// No other helper lies in any searched folder here, so every kind gets ovBT.exe.
TEST(BtStack, TheHelperIsOvBTBesideTheProgram) {
  fltest::TempHome home;
  for (const BtStack kind : {BtStack::kMicrosoft, BtStack::kWidcomm, BtStack::kBlueSoleil}) {
    const BtHelper helper = GetBTexe(kind);
    EXPECT_EQ(helper.name, "ovBT.exe") << "no other helper exists here";
    EXPECT_NE(helper.path.find("ovBT"), std::string::npos) << helper.path;
  }
}

}  // namespace
}  // namespace conman
