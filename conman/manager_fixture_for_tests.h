// A loaded Manager in a private session on the virtual clock, for the
// tests of its table publication, client requests and pairing: clients and
// comm server windows are MessageRecorder windows of the test process,
// texts travel through the real mappings.
//
// The manager searches nothing (SearchOn and SearchOnNokia are 0), starts
// no real program (the environment records what it was asked to start) and
// has run its TimerInit, so "ovCommMain" exists. Tests stay well within the
// manager's idle end (about 10 s of virtual time without a live client).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "conman/manager.h"
#include "platform/event_loop.h"
#include "platform/unicode.h"
#include "portdiscovery/ports.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace conman {

struct ProgramStartRequest {
  std::string program;
  std::string arguments;
  int32_t show = 0;
};

class ManagerWithClientsTest : public ::testing::Test {
 protected:
  // The wall clock the tests start at (the virtual clock's start).
  static std::chrono::system_clock::time_point Start() {
    return fltest::LocalTime(2026, 12, 13, 18, 45, 20);
  }

  void SetUp() override {
    common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "SearchOn", "0");
    common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "SearchOnNokia", "0");
    saved_ignored_ = portdiscovery::GlobalPorts().IgnoredPorts;
    ManagerEnv env;
    env.start_server = [this](const std::string&) {
      ++server_starts_;
      return 0;
    };
    env.start_program = [this](const std::string& program, const std::string& arguments,
                               int32_t show) {
      started_.push_back({program, arguments, show});
      return program_pid_;
    };
    env.is_running = [](const std::string&) { return false; };
    manager_ = std::make_unique<Manager>(std::move(env));
    ASSERT_TRUE(manager_->Load(false));
    // TimerInit: the search starts (and finds nothing to do).
    platform::PumpFor(kInitInterval + 50);
    main_ = ovcomm::OpenMessageChannel(ovcomm::kMainChannel);
  }

  void TearDown() override {
    manager_.reset();
    portdiscovery::GlobalPorts().IgnoredPorts = saved_ignored_;
  }

  Manager& m() { return *manager_; }
  PhoneTable& table() { return manager_->table(); }

  // Writes a text into "ovCommMain" as a comm server or client does (one
  // character per byte) and returns its packed position.
  int32_t PutMain(const std::string& text) {
    EXPECT_EQ(main_->MemWrite(platform::BytesToUtf16(text)), 0) << main_->LastError();
    return *ovcomm::PackTextRef(static_cast<uint32_t>(main_->LastWritePos()),
                                static_cast<uint32_t>(main_->LastWriteLength()));
  }

  // The text a message to a client names in the client's output mapping;
  // nullopt when the reference does not read.
  static std::optional<std::string> ClientText(const fltest::Message& message) {
    std::u16string chars;
    if (ovcomm::ReadTextRef(ovcomm::ClientOutChannel(message.to), message.lparam, &chars) != 0)
      return std::nullopt;
    std::string bytes;
    platform::Utf16ToBytes(chars, &bytes);
    return bytes;
  }

  // A client window that has attached (1445 received) with the given name.
  platform::HWND AttachedClient(const std::string& title, const std::string& name = "") {
    const platform::HWND client = rec_.NewWindow(title);
    EXPECT_NE(client, 0);
    platform::PostMessage(m().hwnd(), ovcomm::WM_ovCommAttach, client,
                          name.empty() ? 0 : PutMain(name));
    EXPECT_TRUE(rec_.WaitFor(client, ovcomm::WM_ovCommAttachCfm, 1000).has_value());
    return client;
  }

  // Posts to the manager window and lets it handle what is waiting.
  void PostToManager(uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam) {
    ASSERT_TRUE(platform::PostMessage(m().hwnd(), msg, wparam, lparam));
    Settle();
  }

  // Lets the messages in flight arrive: the manager's answers reach the
  // recorder windows one pump after the manager handled the request.
  static void Settle() {
    for (int i = 0; i < 5; ++i) platform::PumpFor(10);
  }

  // The messages of one kind a window received, in order.
  std::vector<fltest::Message> Received(platform::HWND to, uint32_t msg) const {
    std::vector<fltest::Message> out;
    for (const fltest::Message& x : rec_.To(to)) {
      if (x.msg == msg) out.push_back(x);
    }
    return out;
  }

  // A row of the table with a port, its windows and a phone.
  int32_t AddEntry(int32_t port, uint32_t flags, platform::HWND port_window,
                   const std::string& manufacturer = "", const std::string& model = "",
                   const std::string& imei = "") {
    const int32_t i = table().Allocate();
    PhoneEntry& e = table().at(i);
    e.ComPort = port;
    e.LinkFlags = flags;
    e.PortWindow = port_window;
    e.Manufacturer = manufacturer;
    e.Model = model;
    e.IMEI = imei;
    return i;
  }

  fltest::TempHome home_;
  fltest::ScopedVirtualClock clock_{Start()};
  fltest::MessageRecorder rec_;
  int server_starts_ = 0;
  std::vector<ProgramStartRequest> started_;
  int32_t program_pid_ = 4242;
  std::string saved_ignored_;
  std::unique_ptr<common::cMemMappedFile> main_;
  std::unique_ptr<Manager> manager_;
};

}  // namespace conman
