// 100,000 messages with random numbers, lParams and text references posted
// at a comm server that holds an open port: it keeps running, reads no text
// outside a mapping, and then still serves a well-formed client.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/comm_text.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;
using commctrl::CommandFromBytes;

constexpr int kMessages = 100000;
// A client whose input mapping is far smaller than a reference can address:
// most references it posts point beyond the end of the mapping.
constexpr size_t kSmallMapping = 4096;

class Flood {
 public:
  Flood(uint32_t seed, int32_t phone_port) : rng_(seed), phone_port_(phone_port) {}

  // A message number: mostly the protocol's, some of any value. Requests
  // whose purpose is to end the server or hold it for long stay out or are
  // kept within sane bounds: quit (1410), the end-with-port mark of 1361 and
  // receive time-outs of days (1408).
  uint32_t Number() {
    uint32_t msg = 0;
    do {
      msg = Pick(10) == 0
                ? static_cast<uint32_t>(Pick(70000))
                : kFirstProtocolMessage +
                      static_cast<uint32_t>(Pick(kLastProtocolMessage - kFirstProtocolMessage + 1));
    } while (msg == WM_ovCommQuit);
    return msg;
  }

  platform::LPARAM LParam(uint32_t msg) {
    switch (msg) {
      case WM_ovCommAddInstance: {
        const uint32_t ports[] = {static_cast<uint32_t>(phone_port_), 0, 250};
        const uint32_t flags = static_cast<uint32_t>(rng_()) & 0xBFFF0000u;  // no end-with-port
        return static_cast<platform::LPARAM>(flags | ports[Pick(3)]);
      }
      case WM_ovCommSetTimeout:
        return static_cast<platform::LPARAM>(Pick(8000)) - 5000;
      case WM_ovCommSend:
      case WM_ovCommSendReceive:
        if (Pick(2) == 0) {  // a reference of any offset and length
          return *PackTextRef(static_cast<uint32_t>(Pick(0x10000)),
                              1 + static_cast<uint32_t>(Pick(0x7FFF)));
        }
        return static_cast<platform::LPARAM>(rng_());
      default:
        return static_cast<platform::LPARAM>(rng_());
    }
  }

  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  uint32_t Next() { return static_cast<uint32_t>(rng_()); }

 private:
  std::mt19937 rng_;
  int32_t phone_port_;
};

// Random printable text with a carriage return now and then, so that most
// commands the server cuts out of it end a line and the phone answers fast.
std::u16string Noise(Flood& f, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += f.Pick(12) == 0 ? '\r' : static_cast<char>(' ' + f.Pick(95));
  return CommandFromBytes(s);
}

TEST(CommServerRobustness, SurvivesRandomMessagesAndStillServesAClient) {
  fltest::TempHome home;
  phonesim::SimProcess phone;
  std::string error;
  ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error))
      << error;

  // FL_ROBUSTNESS_LOG=file: the server writes its debug log there, to look into a failure.
  if (const char* log = getenv("FL_ROBUSTNESS_LOG")) {
    platform::registry::SetValue(platform::registry::kCurrentUser, "Software\\Orvale\\Debug",
                                 "DebugFile", platform::registry::kString, log);
  }
  commctrl::CommServerCaller server;
  ASSERT_EQ(server.Start(10000, &error, fltest::BinDir() + "/ovCommX"), 0) << error;
  // Whatever happens below, the server must not outlive the test.
  struct KillAtEnd {
    commctrl::CommServerCaller& s;
    ~KillAtEnd() {
      if (s.pid() > 0 && platform::process::IsAlive(s.pid())) platform::process::Kill(s.pid());
    }
  } kill_at_end{server};
  platform::HWND port_window = 0;
  ASSERT_EQ(server.AddPort(phone.com(), 0, 5000, &port_window), 0);

  // An attached client with the port open, whose mapping holds noise.
  commctrl::CommPortClient client;
  ASSERT_EQ(client.Attach(port_window, 5000), 0);
  ASSERT_EQ(client.Open(30000), 0);
  Flood flood(20261213, phone.com());
  {
    common::cMemMappedFile in;
    in.FileMapName = ClientInChannel(client.hwnd());
    in.filesize = static_cast<int32_t>(kChannelSize);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(in.MemWrite(Noise(flood, 0x4000)), 0);
  }
  // A client attached with a small input mapping of its own making.
  // Windows that take whatever the server posts.
  fltest::MessageRecorder sinks;
  const platform::HWND small = sinks.NewWindow("small mapping client");
  ASSERT_NE(small, 0);
  platform::shm::SharedMemory small_mapping;
  ASSERT_TRUE(small_mapping.Create(ClientInChannel(small), kSmallMapping));
  platform::PostMessage(port_window, WM_ovCommAttach, small, 0);
  const platform::HWND stranger = sinks.NewWindow("stranger");

  const platform::HWND senders[] = {client.hwnd(), small, small, stranger, server.hwnd(), 0};
  const platform::HWND targets[] = {port_window, port_window, port_window, server.main_window()};
  for (int i = 0; i < kMessages; ++i) {
    const uint32_t msg = flood.Number();
    const platform::LPARAM lparam = flood.LParam(msg);
    const platform::WPARAM wparam =
        flood.Pick(200) == 0 ? static_cast<platform::WPARAM>(flood.Next()) : senders[flood.Pick(6)];
    const platform::HWND to = targets[flood.Pick(4)];
    // A full queue makes the post wait and then fail: let the server catch up.
    while (!platform::PostMessage(to, msg, wparam, lparam)) {
      ASSERT_TRUE(platform::process::IsAlive(server.pid()))
          << "ovCommX ended after " << i << " messages";
      platform::PumpFor(5);
    }
    if (i % 1000 == 0) platform::Pump();
  }
  client.inbox().messages().clear();
  ASSERT_TRUE(platform::process::IsAlive(server.pid())) << "ovCommX ended during the flood";

  // The main window answers a ping once it has worked through the flood.
  commctrl::Inbox probe;
  ASSERT_TRUE(probe.Open("robustness probe"));
  ASSERT_TRUE(platform::PostMessage(server.main_window(), WM_ovCommPing, probe.hwnd(), 0));
  ASSERT_TRUE(probe.WaitFor(WM_ovCommPingCfm, 60000)) << "the main window does not answer any more";
  ASSERT_TRUE(platform::process::IsAlive(server.pid()));

  // A well-formed client asks the main window for the port, attaches, sets
  // the parameters it relies on and sends a command. The flood may have
  // ended the port object meanwhile (close and detach requests are fair
  // game), so a client whose port window went away asks for it again, as
  // any client would.
  bool served = false;
  for (int attempt = 0; attempt < 3 && !served; ++attempt) {
    // The flood used the caller's handle as sender too: answers to it (1362
    // with -15 from port windows, ...) may still be waiting in its inbox.
    platform::PumpFor(200);
    server.inbox().messages().clear();
    platform::HWND fresh_window = 0;
    if (server.AddPort(phone.com(), 0, 10000, &fresh_window) != 0) continue;
    commctrl::CommPortClient fresh;
    if (fresh.Attach(fresh_window, 10000) != 0) continue;
    platform::LPARAM answer = 0;
    // Requests wait behind what the flood queued; one that waited too long
    // is dropped by the queue: ask again.
    auto request = [&](uint32_t msg, platform::LPARAM lp, uint32_t cfm) {
      for (int tries = 0; tries < 4 && platform::IsWindow(fresh_window); ++tries) {
        if (fresh.Request(msg, lp, cfm, 35000, &answer) == 0) return true;
      }
      return false;
    };
    commctrl::Exchange e;
    int32_t opened = 0;
    const char* step = "";
    // A 1362 that the flood's requests earned may arrive after the inbox was
    // cleared: the window it names must be the phone's port window.
    served =
        (step = "port",
         request(WM_ovCommGetPort, 0, WM_ovCommGetPortCfm) && answer == phone.com()) &&
        (step = "special mode", request(WM_ovCommSetSpecialMode, 0, WM_ovCommSetSpecialModeCfm)) &&
        (step = "time-out", request(WM_ovCommSetTimeout, 2000, WM_ovCommSetTimeoutCfm)) &&
        (step = "close-after", request(WM_ovCommSetCloseAfter, 15, WM_ovCommSetCloseAfterCfm)) &&
        (step = "open", (opened = fresh.Open(30000)) == 0) &&
        (step = "send", fresh.SendReceive(CommandFromBytes("AT+CGMI\r"), 30000, &e) == 0) &&
        (step = "answer",
         commctrl::BytesFromAnswer(e.answer).find("Sony Ericsson") != std::string::npos);
    if (!served) {
      std::fprintf(stderr, "attempt %d: %s failed (open gave %d, port window %s)\n", attempt, step,
                   opened, platform::IsWindow(fresh_window) ? "alive" : "gone");
    }
    fresh.Detach();
    if (served) server.QuitPort(fresh_window, 3, 1000);
  }
  EXPECT_TRUE(served) << "no well-formed client was served after the flood";
  client.Detach();
  server.Close(5000);
}

}  // namespace
