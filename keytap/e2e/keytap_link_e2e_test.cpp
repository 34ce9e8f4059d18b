// The keypad's core against the real comm control, connection manager,
// comm server and a simulated K800i: the commands that reach the phone, in
// order, as the simulator's transcript records them.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "common/process_subs.h"
#include "keytap/comm_control_link.h"
#include "keytap/form_remote.h"
#include "keytap/key_table.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace keytap {
namespace {

// Room for a loaded machine: the manager's scan and the server's probe.
constexpr int64_t kLinkedMs = 90000;

commctrl::CommControlOptions Options() {
  commctrl::CommControlOptions o;
  o.client_name = "Fernlink Keytap";
  o.start_manager = [](std::string* error) {
    const auto r =
        platform::process::Start(fltest::BinDir() + "/ovConMan", {}, common::kShowMinNoActive);
    if (r.pid == 0) *error = "ovConMan could not be started";
    return r.pid;
  };
  return o;
}

class KeytapLinkE2eTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    for (const char* program : {"ovConMan", "ovCommX"}) {
      for (const pid_t pid : fltest::SessionProcesses(home_.path(), program)) kill(pid, SIGKILL);
    }
  }

  // The commands the phone received, in order.
  std::vector<std::string> Transcript() const {
    std::vector<std::string> commands;
    std::ifstream in(transcript_);
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t', line.find('\t') + 1);
      if (tab != std::string::npos) commands.push_back(line.substr(tab + 1));
    }
    return commands;
  }

  fltest::TempHome home_;
  std::string transcript_ = home_.path() + "/k800i.transcript";
  phonesim::SimProcess phone_;
};

TEST_P(KeytapLinkE2eTest, FirstPhoneIsLinkedPreparedAndGetsTheKeysInOrder) {
  const bool locked = GetParam();
  std::vector<std::string> args = {"--profile", "k800i", "--com",        "5",
                                   "--kind",    "usb",   "--transcript", transcript_};
  if (locked) args.push_back("--locked");
  std::string error;
  ASSERT_TRUE(phone_.Start(fltest::BinDir() + "/flphonesim", args, &error)) << error;

  commctrl::CommControl control(Options());
  CommControlLink link(control);
  FormRemote form(link);
  control.PhoneList = [&](const std::string& s) { form.OnPhoneList(s); };
  control.PhoneConnected = [&](const std::string& s) { form.OnPhoneConnected(s); };
  control.PhoneDisconnected = [&](const std::string& s) { form.OnPhoneDisconnected(s); };
  control.PortClosed = [&] { form.OnPortClosed(); };
  form.Load();
  form.SetVisible(true);

  // The first list that holds the phone links to it; a link tried before
  // the port was ready is tried again by the connect key, as a user would.
  int64_t last_try = platform::TickCount();
  ASSERT_TRUE(platform::PumpUntil(
      [&] {
        if (form.link_state() == LinkState::kConnected && !form.KeyList().empty()) return true;
        if (form.link_state() == LinkState::kIdle && !form.picker().items().empty() &&
            platform::TickCount() - last_try > 2000) {
          last_try = platform::TickCount();
          form.SendKeyToPhone(kKeyConnectOnly, true);
        }
        return false;
      },
      kLinkedMs))
      << "never linked; status " << form.status_bar().text_no << ", " << control.last_error();
  EXPECT_EQ(form.picker().items()[0].text, "Sony Ericsson K800i");

  form.SendKeyToPhone('1', true);
  form.SendKeyToPhone(kKeyLeft, true);
  form.SendKeyToPhone(kKeyHangUp, true);  // the K800i lists "E": the back key
  form.SendKeyToPhone(kKeyPlayer, true);
  form.Close(false);

  std::vector<std::string> sent = Transcript();
  size_t from = 0;
  while (from + 1 < sent.size() && !(sent[from] == "ATE0" && sent[from + 1] == "AT+CMEE=2")) {
    ++from;
  }
  ASSERT_LT(from + 1, sent.size()) << "no preparation in the transcript";
  ASSERT_GT(from, 0u);
  EXPECT_EQ(sent[from - 1], "AT") << "the keypad's probe comes first";
  std::vector<std::string> keypad(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
  std::vector<std::string> expected = {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT*EKEY=?",
                                       "AT+CLCK=\"CS\",2"};
  if (locked) expected.push_back("AT+CLCK=\"CS\",0");
  for (const char* key : {"AT*EKSE=49", "AT+CKPD=\"<\"", "AT*EKEY=1,\"E\",2",
                          "AT*SEAPP=\"application/SEMC.audioplayer\",1"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(keypad, expected);
}

INSTANTIATE_TEST_SUITE_P(Keypad, KeytapLinkE2eTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Locked" : "Unlocked");
                         });

}  // namespace
}  // namespace keytap
