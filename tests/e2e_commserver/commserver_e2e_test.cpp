// ovCommX as its peers see it: a test window starts the real program, asks it
// for a port on which flphonesim simulates a phone, attaches a second window
// as a client and talks to the phone through the shared mappings.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;

// Fixture shared by all tests: the caller window starts ovCommX and receives its notices, the
// client window attaches to a port window, and both go through one recorder. TearDown runs before
// the members are destroyed, in reverse order of declaration, so the windows are gone before the
// recorder, server, phone and home are.
class CommServerE2E : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs with a
  // zero handle.
  void SetUp() override {
    caller = NewWindow("Fernlink test caller");
    client = NewWindow("Fernlink test client");
    ASSERT_NE(caller, 0);
    ASSERT_NE(client, 0);
  }
  void TearDown() override { DestroyWindows(); }

  // Made here rather than by the recorder: a test destroys them to play a
  // caller that went away.
  platform::HWND NewWindow(const std::string& title) {
    const platform::HWND w = platform::CreateWindowHandle(title, recorder.Proc());
    windows.push_back(w);
    return w;
  }
  // Clearing the list lets TearDown run after a test has already called this without destroying
  // the same handles twice.
  void DestroyWindows() {
    for (platform::HWND w : windows) platform::DestroyWindow(w);
    windows.clear();
  }

  // Returns nullopt when no message with that id reaches that window within ms milliseconds.
  std::optional<fltest::Message> WaitFor(platform::HWND to, uint32_t msg, int64_t ms) {
    return recorder.WaitFor(to, msg, ms);
  }

  // Returns whatever ReadTextRef put into text, which starts empty; the text reference packed in
  // lparam is resolved against the named channel.
  std::string Read(const std::string& channel_name, int32_t lparam) {
    std::string text;
    ReadTextRef(channel_name, lparam, &text);
    return text;
  }

  // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning void;
  // callers ASSERT the returned bool instead.
  bool StartPhone(const std::string& profile) {
    std::string error;
    const bool ok = phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", profile}, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Starts ovCommX for the caller window and returns its main window.
  platform::HWND StartServer() {
    // The caller's handle goes on ovCommX's command line; the server answers that window with
    // WM_ovCommServerReady, whose wparam is its main window, and this returns 0 after 10 s without
    // one, so callers assert non-zero.
    std::string error;
    EXPECT_TRUE(server.Start({fltest::BinDir() + "/ovCommX", std::to_string(caller)}, &error))
        << error;
    const std::optional<fltest::Message> ready = WaitFor(caller, WM_ovCommServerReady, 10000);
    return ready ? ready->wparam : 0;
  }

  fltest::TempHome home;
  phonesim::SimProcess phone;
  fltest::Program server;
  fltest::MessageRecorder recorder;
  std::vector<platform::HWND> windows;
  platform::HWND caller = 0, client = 0;
};

// Scan selector bit ORed above the port number in the lParam of WM_ovCommAddInstance, e.g. COM3
// becomes 0x10000003.
constexpr uint32_t kScanFive = 0x10000000;

TEST_F(CommServerE2E, IdentifiesTheK800iServesAClientAndEndsAfterTheCallerWentAway) {
  ASSERT_TRUE(StartPhone("k800i"));
  const platform::HWND main_window = StartServer();
  ASSERT_NE(main_window, 0) << "no 1364 from ovCommX";

  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com()) | kScanFive));
  const std::optional<fltest::Message> added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, std::nullopt);
  // An lParam of 0 means the instance was added; wparam then carries the port window that serves
  // that port.
  EXPECT_EQ(added->lparam, 0);
  const platform::HWND port_window = added->wparam;
  ASSERT_NE(port_window, 0);

  // The check can take many rate steps, hence 30 s; the indication's lParam refers to the device
  // string in the main channel.
  const std::optional<fltest::Message> connect = WaitFor(caller, WM_ovCommConnectInd, 30000);
  ASSERT_NE(connect, std::nullopt) << "no 1475";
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
  // The attach is posted, not sent; pumping 50 ms lets it be handled before the client writes into
  // its own in channel.
  platform::PumpFor(50);
  common::cMemMappedFile in;
  in.FileMapName = ClientInChannel(client);
  // The size must match the channel size the server maps for the client.
  in.filesize = static_cast<int32_t>(kChannelSize);
  ASSERT_EQ(in.MemWrite(std::string("AT+CGMI\r")), 0);
  // PackTextRef packs the position and length of the write just done into one lParam; the optional
  // is dereferenced without a check.
  platform::PostMessage(port_window, WM_ovCommSendReceive, client,
                        *PackTextRef(static_cast<uint32_t>(in.LastWritePos()),
                                     static_cast<uint32_t>(in.LastWriteLength())));
  // Every command first gets a send confirmation (lParam 0 on success), then a receive
  // confirmation whose lParam refers to the answer in the client's out channel.
  const std::optional<fltest::Message> sent = WaitFor(client, WM_ovCommSendCfm, 5000);
  ASSERT_NE(sent, std::nullopt);
  EXPECT_EQ(sent->lparam, 0);
  const std::optional<fltest::Message> answer = WaitFor(client, WM_ovCommReceiveCfm, 5000);
  ASSERT_NE(answer, std::nullopt);
  const std::string reply = Read(ClientOutChannel(client), answer->lparam);
  EXPECT_NE(reply.find("Sony Ericsson"), std::string::npos) << reply;
  EXPECT_NE(reply.find("OK"), std::string::npos) << reply;

  // Callers gone: the server gives the port back and ends by itself.
  DestroyWindows();
  // With both windows gone, ovCommX must end on its own within 60 s, not by a signal and with
  // status 0.
  ASSERT_TRUE(server.Wait(60000)) << "ovCommX still running";
  EXPECT_EQ(server.term_signal(), 0);
  EXPECT_EQ(server.exit_code(), 0) << server.err();
}

TEST_F(CommServerE2E, ReportsNoPhoneForASilentDevice) {
  ASSERT_TRUE(StartPhone("silent"));
  const platform::HWND main_window = StartServer();
  ASSERT_NE(main_window, 0);
  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com())));
  // This first add has no scan selector, so no check follows; only the second add below with
  // kScanFive starts one, and for a silent phone no connect indication may come within 12 s.
  ASSERT_NE(WaitFor(caller, WM_ovCommAddInstanceCfm, 5000), std::nullopt);
  // Without a scan selector TimerInit does no check: ask for one.
  platform::PostMessage(main_window, WM_ovCommAddInstance, caller,
                        static_cast<int32_t>(static_cast<uint32_t>(phone.com()) | kScanFive));
  const std::optional<fltest::Message> added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, std::nullopt);
  EXPECT_EQ(WaitFor(caller, WM_ovCommConnectInd, 12000), std::nullopt);
}

// The expectations for one flphonesim profile; kind is compared with the parsed flags, and
// unidentified cases leave the text fields empty.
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
  const std::optional<fltest::Message> added = WaitFor(caller, WM_ovCommAddInstanceCfm, 5000);
  ASSERT_NE(added, std::nullopt);
  // A single explicit check; its confirmation can come after many rates, hence 90 s, and any
  // connect indication is queued before it, so 10 ms is enough to find it.
  platform::PostMessage(added->wparam, WM_ovCommCheckComm, caller, 0);
  ASSERT_NE(WaitFor(caller, WM_ovCommCheckCommCfm, 90000), std::nullopt) << "no 1457";
  const std::optional<fltest::Message> connect = WaitFor(caller, WM_ovCommConnectInd, 10);
  if (!c.identified) {
    // gtest only builds the failure message when the expectation fails, that is when connect holds
    // a value, so connect->lparam is only read then.
    EXPECT_EQ(connect, std::nullopt) << Read(kMainChannel, connect->lparam);
    return;
  }
  ASSERT_NE(connect, std::nullopt);
  const std::string text = Read(kMainChannel, connect->lparam);
  auto d = ParseDeviceString(text);
  ASSERT_TRUE(d.has_value()) << text;
  // Only the manufacturer is a substring match, since the reported string may hold more than the
  // maker's name; all other fields must match exactly.
  EXPECT_NE(d->manufacturer.find(c.manufacturer), std::string::npos) << text;
  EXPECT_EQ(d->model, c.model) << text;
  EXPECT_EQ(d->identity, c.imei) << text;
  EXPECT_EQ(d->flags, c.kind) << text;
  EXPECT_EQ(d->baudrate, c.baudrate) << text;
  EXPECT_EQ(d->phone_type, c.phone_type) << text;
}

// Test instances are named after their profile, e.g.
// Profiles/ProfileCheck.OneCheckFindsWhatTheProfileIs/k800i; every profile name is made of letters
// and digits only, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Profiles, ProfileCheck, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileCase>& param_info) {
                           return std::string(param_info.param.profile);
                         });

}  // namespace
