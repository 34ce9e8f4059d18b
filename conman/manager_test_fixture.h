// A manager in a private session on the virtual clock, with fake comm
// servers, ports registered in the session's hardware keys and the debug
// log in a file of the session.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/debug.h"
#include "common/regedit.h"
#include "conman/manager.h"
#include "platform/event_loop.h"
#include "platform/hardware_keys.h"
#include "portdiscovery/ports.h"
#include "tests/support/fake_comm_server.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace conman::testing {

// SERIALCOMM device names that give each port its kind.
inline constexpr const char* kUsbDevice = "\\Device\\USBSER000";
inline constexpr const char* kUsbDevice2 = "\\Device\\USBSER001";
inline constexpr const char* kSerialDevice = "\\Device\\Serial0";
inline constexpr const char* kSerialDevice2 = "\\Device\\Serial1";
inline constexpr const char* kBluetoothDevice = "\\Device\\BthModem0";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    portdiscovery::ResetPortsState();
    common::ResetDebugState();
    log_ = home_.path() + "/debug.log";
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Kelvane\\Fernlink",
                                      "DebugFile", log_));
    common::InitDebug();
  }
  void TearDown() override {
    manager_.reset();
    common::ResetDebugState();
    portdiscovery::ResetPortsState();
  }

  static void SetCommServer(const std::string& name, const std::string& value) {
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer",
                                      name, value));
  }
  static void AddPort(const std::string& device, int com) {
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, platform::kSerialCommKey, device,
                                      "COM" + std::to_string(com)));
  }
  static void RemovePort(const std::string& device) {
    ASSERT_TRUE(
        common::DeleteRegValueOrKey(common::kHkeyLocalMachine, platform::kSerialCommKey, device));
  }

  ManagerEnv Env() {
    ManagerEnv env;
    env.start_server = servers_.Starter();
    env.window_process = [this](platform::HWND window) { return servers_.ServerOf(window); };
    env.is_running = [this](const std::string& name) {
      ++running_lookups_;
      return helper_running_ && name == "ovBT.exe";
    };
    env.start_program = [](const std::string&, const std::string&, int32_t) { return 0; };
    env.unloaded = [this] {
      unloaded_ = true;
      unloaded_at_ = platform::TickCount();
    };
    return env;
  }

  // Loads the manager; `run_init` lets TimerInit start the search.
  Manager& Start(bool show_command = false, bool run_init = true) {
    manager_ = std::make_unique<Manager>(Env());
    EXPECT_TRUE(manager_->Load(show_command));
    if (run_init) Run(kInitInterval + 10);
    return *manager_;
  }

  // Loads the manager with no search of its own (SearchOn 0), so that the
  // test makes every request itself.
  Manager& StartQuiet() {
    SetCommServer("SearchOn", "0");
    return Start();
  }

  // Lets `ms` pass on the virtual clock, running what falls due.
  static void Run(int64_t ms) {
    platform::PumpUntil([] { return false; }, ms);
  }

  std::string Log() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The entry of a port; fails the test when there is none.
  const PhoneEntry& EntryOf(int32_t port) {
    const int32_t index = manager_->GetPortIndex(port);
    EXPECT_GE(index, 0) << "no entry for COM" << port;
    static const PhoneEntry kNone;
    return index >= 0 ? manager_->table().at(index) : kNone;
  }

  fltest::TempHome home_;
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(10, 0, 0)};
  fltest::FakeCommServers servers_;
  fltest::MessageRecorder clients_;
  std::unique_ptr<Manager> manager_;
  std::string log_;
  bool helper_running_ = false;
  int running_lookups_ = 0;
  bool unloaded_ = false;
  int64_t unloaded_at_ = -1;
};

}  // namespace conman::testing
