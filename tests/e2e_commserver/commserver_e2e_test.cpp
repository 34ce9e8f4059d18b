// ovCommX as its peers see it: a test window starts the real program, asks it
// for a port on which flphonesim simulates a phone, attaches a second window
// as a client and talks to the phone through the shared mappings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;

// A child program; killed on destruction if it is still running.
class Child {
 public:
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  // True when the program ended within `ms` (pumping meanwhile).
  bool WaitForExit(int64_t ms, int* status) {
    const bool ended =
        platform::PumpUntil([&] { return waitpid(pid_, status, WNOHANG) == pid_; }, ms);
    if (ended) pid_ = -1;
    return ended;
  }

 private:
  pid_t pid_ = -1;
};

struct Received {
  platform::HWND to;
  uint32_t msg;
  int32_t wparam;
  int32_t lparam;
};

class CommServerE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    caller = NewWindow("Fernlink test caller");
    client = NewWindow("Fernlink test client");
    ASSERT_NE(caller, 0);
    ASSERT_NE(client, 0);
  }
  void TearDown() override {
    for (platform::HWND w : windows) platform::DestroyWindow(w);
  }

  platform::HWND NewWindow(const std::string& title) {
    platform::HWND w = platform::CreateWindowHandle(
        title, [this](platform::HWND to, uint32_t msg, platform::WPARAM wp, platform::LPARAM lp) {
          got.push_back({to, msg, wp, lp});
          return 0;
        });
    windows.push_back(w);
    return w;
  }

  const Received* WaitFor(platform::HWND to, uint32_t msg, int64_t ms) {
    const Received* found = nullptr;
    platform::PumpUntil(
        [&] {
          used.resize(got.size());
          for (size_t i = 0; i < got.size(); ++i) {
            if (!used[i] && got[i].to == to && got[i].msg == msg) {
              used[i] = true;
              found = &got[i];
              return true;
            }
          }
          return false;
        },
        ms);
    return found;
  }

  std::string Read(const std::string& channel_name, int32_t lparam) {
    std::string text;
    ReadTextRef(channel_name, lparam, &text);
    return text;
  }

  bool StartPhone(const std::string& profile) {
    std::string error;
    const bool ok = phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", profile}, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Starts ovCommX for the caller window and returns its main window.
  platform::HWND StartServer() {
    server.Start(fltest::BinDir() + "/ovCommX", {std::to_string(caller)});
    const Received* ready = WaitFor(caller, WM_ovCommServerReady, 10000);
    return ready ? ready->wparam : 0;
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
  Child server;
  std::vector<platform::HWND> windows;
  std::deque<Received> got;  // grows while WaitFor's pointers are held: never reallocates
  std::vector<bool> used = std::vector<bool>(4096);
  platform::HWND caller = 0, client = 0;
};

constexpr uint32_t kScanFive = 0x10000000;

TEST_F(CommServerE2E, IdentifiesTheK800iServesAClientAndEndsAfterTheCallerWentAway) {
  ASSERT_TRUE(StartPhone("k800i"));
  const platform::HWND main_window = StartServer();
  ASSERT_NE(main_window, 0) << "no 1364 from ovCommX";

  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com()) | kScanFive));
  const Received* added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->lparam, 0);
  const platform::HWND port_window = added->wparam;
  ASSERT_NE(port_window, 0);

  const Received* connect = WaitFor(caller, WM_ovCommConnectInd, 30000);
  ASSERT_NE(connect, nullptr) << "no 1475";
  EXPECT_EQ(connect->wparam, port_window);
  const std::string text = Read(kMainChannel, connect->lparam);
  auto d = ParseDeviceString(text);
  ASSERT_TRUE(d.has_value()) << text;
  EXPECT_EQ(d->port, "COM" + std::to_string(phone.com()));
  EXPECT_EQ(d->manufacturer, "Sony Ericsson");
  EXPECT_EQ(d->model, "K800i");
  EXPECT_EQ(d->identity.size(), 15u) << text;
  EXPECT_EQ(d->phone_type, 3);
  EXPECT_GT(d->baudrate, 0);

  // A second window attaches and asks the phone's maker.
  platform::PostMessage(port_window, WM_ovCommAttach, client, 0);
  platform::PumpFor(50);
  common::cMemMappedFile in;
  in.FileMapName = ClientInChannel(client);
  in.filesize = static_cast<int32_t>(kChannelSize);
  ASSERT_EQ(in.MemWrite(std::string("AT+CGMI\r")), 0);
  platform::PostMessage(port_window, WM_ovCommSendReceive, client,
                        *PackTextRef(static_cast<uint32_t>(in.LastWritePos()),
                                     static_cast<uint32_t>(in.LastWriteLength())));
  const Received* sent = WaitFor(client, WM_ovCommSendCfm, 5000);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->lparam, 0);
  const Received* answer = WaitFor(client, WM_ovCommReceiveCfm, 5000);
  ASSERT_NE(answer, nullptr);
  const std::string reply = Read(ClientOutChannel(client), answer->lparam);
  EXPECT_NE(reply.find("Sony Ericsson"), std::string::npos) << reply;
  EXPECT_NE(reply.find("OK"), std::string::npos) << reply;

  // Callers gone: the server gives the port back and ends by itself.
  for (platform::HWND w : windows) platform::DestroyWindow(w);
  windows.clear();
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(60000, &status)) << "ovCommX still running";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CommServerE2E, ReportsNoPhoneForASilentDevice) {
  ASSERT_TRUE(StartPhone("silent"));
  const platform::HWND main_window = StartServer();
  ASSERT_NE(main_window, 0);
  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com())));
  ASSERT_NE(WaitFor(caller, WM_ovCommAddInstanceCfm, 5000), nullptr);
  // Without a scan selector TimerInit does no check: ask for one.
  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com()) | kScanFive));
  const Received* added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(WaitFor(caller, WM_ovCommConnectInd, 12000), nullptr);
}

struct ProfileCase {
  const char* profile;
  bool identified;
  const char* manufacturer;
  const char* model;
  const char* imei;
  int64_t kind;
  int64_t baudrate;
  int64_t phone_type;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.profile; }

// What one connection check (1456) finds on each simulated phone: the rate
// sequence of its port kind, the identification and its makers' quirks.
const ProfileCase kProfiles[] = {
    {"k800i", true, "Sony Ericsson", "K800i", "351234567890123", 4, 921600, 3},
    {"n79", true, "Nokia", "N79", "354851023456789", 8, 921600, 5},
    {"s65", true, "SIEMENS", "S65", "350123456789012", 1, 115200, 1},
    {"motorola", true, "Motorola", "V3", "353624010000018", 4, 115200, 8},
    {"galaxy", true, "SAMSUNG", "I9000", "354795040000021", 4, 921600, 6},
    {"serial19200", true, "SIEMENS", "ME45", "350004010000011", 1, 19200, 1},
    {"modem", false, "", "", "", 0, 0, 0},
    {"silent", false, "", "", "", 0, 0, 0},
    {"garbage", false, "", "", "", 0, 0, 0},
};

class ProfileCheck : public CommServerE2E, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(ProfileCheck, OneCheckFindsWhatTheProfileIs) {
  const ProfileCase& c = GetParam();
  ASSERT_TRUE(StartPhone(c.profile));
  const platform::HWND main_window = StartServer();
  ASSERT_NE(main_window, 0);
  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com())));
  const Received* added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, nullptr);
  platform::PostMessage(added->wparam, WM_ovCommCheckComm, caller, 0);
  ASSERT_NE(WaitFor(caller, WM_ovCommCheckCommCfm, 90000), nullptr) << "no 1457";
  const Received* connect = WaitFor(caller, WM_ovCommConnectInd, 10);
  if (!c.identified) {
    EXPECT_EQ(connect, nullptr) << Read(kMainChannel, connect->lparam);
    return;
  }
  ASSERT_NE(connect, nullptr);
  const std::string text = Read(kMainChannel, connect->lparam);
  auto d = ParseDeviceString(text);
  ASSERT_TRUE(d.has_value()) << text;
  EXPECT_NE(d->manufacturer.find(c.manufacturer), std::string::npos) << text;
  EXPECT_EQ(d->model, c.model) << text;
  EXPECT_EQ(d->identity, c.imei) << text;
  EXPECT_EQ(d->flags, c.kind) << text;
  EXPECT_EQ(d->baudrate, c.baudrate) << text;
  EXPECT_EQ(d->phone_type, c.phone_type) << text;
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileCheck, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileCase>& param_info) {
                           return std::string(param_info.param.profile);
                         });

}  // namespace
