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
#include "common/regedit.h"
#include "keytap/comm_control_link.h"
#include "keytap/form_remote.h"
#include "keytap/key_table.h"
#include "keytap/macros.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "tests/e2e_conman/built_manager.h"
#include "tests/support/session_processes.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace keytap {
namespace {

// Room for a loaded machine: the manager's scan and the server's probe.
constexpr int64_t kLinkedMs = 90000;

// The bool parameter says whether the simulated phone starts with its lock on; only the
// parameterized test reads it.
class KeytapLinkE2eTest : public ::testing::TestWithParam<bool> {
 protected:
  void TearDown() override {
    // Kills the manager and comm-server processes left running in this test's home session, so a
    // later test starts without them.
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
      // The command is the text after a line's second tab. For "a\tb\tAT", the first tab is at 1,
      // the next search from 2 finds 3, and substr(4) gives "AT". Lines with fewer than two tabs
      // give npos and are skipped.
      const size_t tab = line.find('\t', line.find('\t') + 1);
      if (tab != std::string::npos) commands.push_back(line.substr(tab + 1));
    }
    return commands;
  }

  void StartPhone(bool locked = false) {
    // A K800i profile on COM 5 as a USB link, writing every command it receives to transcript_.
    std::vector<std::string> args = {"--profile", "k800i", "--com",        "5",
                                     "--kind",    "usb",   "--transcript", transcript_};
    if (locked) args.push_back("--locked");
    std::string error;
    ASSERT_TRUE(phone_.Start(fltest::BinDir() + "/flphonesim", args, &error)) << error;
  }

  // Wires the control's events to the form, shows it and waits for the link
  // the first list makes. A link tried before the port was ready is tried
  // again by the connect key, as a user would.
  void Link(FormRemote& form) {
    // The handlers capture the form by reference, so the form must stay alive while control_ can
    // still fire them.
    control_.PhoneList = [&form](const std::string& s) { form.OnPhoneList(s); };
    control_.PhoneConnected = [&form](const std::string& s) { form.OnPhoneConnected(s); };
    control_.PhoneDisconnected = [&form](const std::string& s) { form.OnPhoneDisconnected(s); };
    control_.PortClosed = [&form] { form.OnPortClosed(); };
    form.Load();
    form.SetVisible(true);
    // Clock of the last connect-key retry, so retries come at most once every 2000 ms.
    int64_t last_try = platform::TickCount();
    ASSERT_TRUE(platform::PumpUntil(
        [&] {
          // Done only when the link is up and the key list, which preparation reads from the
          // phone, is not empty.
          if (form.link_state() == LinkState::kConnected && !form.KeyList().empty()) return true;
          // Retries only while nothing is connecting and the picker already lists a phone.
          if (form.link_state() == LinkState::kIdle && !form.picker().items().empty() &&
              platform::TickCount() - last_try > 2000) {
            last_try = platform::TickCount();
            form.SendKeyToPhone(kKeyConnectOnly, true);
          }
          return false;
        },
        kLinkedMs))
        << "never linked; status " << form.status_bar().text_no << ", " << control_.last_error();
    ASSERT_FALSE(form.picker().items().empty());
    EXPECT_EQ(form.picker().items()[0].text, "Sony Ericsson K800i");
  }

  // The key commands (AT*EKSE, AT+CKPD, AT*EKEY=1) in the transcript.
  std::vector<std::string> KeyCommands() const {
    std::vector<std::string> keys;
    for (const std::string& c : Transcript()) {
      if (c.starts_with("AT*EKSE=") || c.starts_with("AT+CKPD=") || c.starts_with("AT*EKEY=1")) {
        keys.push_back(c);
      }
    }
    return keys;
  }

  fltest::TempHome home_;
  commctrl::CommControl control_{fltest::BuiltManagerControlOptions("Fernlink Keytap")};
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

  // This test builds its own control, link and form and wires the form to them instead of using
  // Link().
  commctrl::CommControl control(fltest::BuiltManagerControlOptions("Fernlink Keytap"));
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

  // Four keys, each mapped to one of the key command forms checked below.
  form.SendKeyToPhone('1', true);
  form.SendKeyToPhone(kKeyLeft, true);
  form.SendKeyToPhone(kKeyHangUp, true);  // the K800i lists "E": the back key
  form.SendKeyToPhone(kKeyPlayer, true);
  form.Close(false);
  control_.StopClient();

  std::vector<std::string> sent = Transcript();
  size_t from = 0;
  // Finds the start of the preparation: the first "ATE0" followed directly by "AT+CMEE=2". If
  // there is none, the loop stops with from + 1 equal to the size, which the next assertion
  // catches.
  while (from + 1 < sent.size() && !(sent[from] == "ATE0" && sent[from + 1] == "AT+CMEE=2")) {
    ++from;
  }
  ASSERT_LT(from + 1, sent.size()) << "no preparation in the transcript";
  ASSERT_GT(from, 0u);
  // ConnectAndPrepare sends its "AT" probe just before "ATE0", so the command before the
  // preparation must be that probe.
  EXPECT_EQ(sent[from - 1], "AT") << "the keypad's probe comes first";
  // Only the commands from the preparation on are compared, so anything the phone received before
  // the keypad's probe is left out.
  std::vector<std::string> keypad(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
  std::vector<std::string> expected = {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT*EKEY=?",
                                       "AT+CLCK=\"CS\",2"};
  // A locked phone answers the lock query with status 1, so LockCheck sends the unlock command
  // right after the query.
  if (locked) expected.push_back("AT+CLCK=\"CS\",0");
  // '1' becomes AT*EKSE=49, its character code; the left key becomes a CKPD "<"; the hang-up key
  // uses the "E" key event; the player key starts the audio player.
  for (const char* key : {"AT*EKSE=49", "AT+CKPD=\"<\"", "AT*EKEY=1,\"E\",2",
                          "AT*SEAPP=\"application/SEMC.audioplayer\",1"}) {
    expected.push_back(key);
  }
  EXPECT_EQ(keypad, expected);
}

// Unplugs the phone right after a chosen command went through.
class UnpluggingLink : public CommControlLink {
 public:
  // Wraps the real link and kills the phone simulator once a given command has been sent.
  UnpluggingLink(commctrl::CommControl& control, phonesim::SimProcess& phone, std::string after)
      : CommControlLink(control), phone_(phone), after_(std::move(after)) {}
  int32_t SendAndReceive(const std::string& command, std::string* answer) override {
    const int32_t r = CommControlLink::SendAndReceive(command, answer);
    // The kill comes after the forwarded call, so the chosen command still reaches the transcript
    // and returns its own result. Only the commands after it fail.
    if (command == after_) phone_.Kill();
    return r;
  }

 private:
  phonesim::SimProcess& phone_;
  std::string after_;
};

TEST_F(KeytapLinkE2eTest, RecordedMacroReplaysTheSameCommandsAndStopsWhenThePhoneIsUnplugged) {
  StartPhone();
  // Unplugs after AT*EKSE=50, the command for key '2'.
  UnpluggingLink link(control_, phone_, "AT*EKSE=50");
  FormRemote form(link);
  Link(form);
  Macros macros(form);
  macros.Load();
  // Records into macro slot 2, which is saved as the registry value "m2".
  macros.OpenMenu(2);
  macros.Record();
  form.SendKeyToPhone('1', true);
  form.SendKeyToPhone(kKeyUp, true);
  form.SendKeyToPhone(kKeyJoystick, true);
  macros.StopKey();
  // The recorded key codes joined by commas: '1' is 49, up is 38 and the joystick is 13.
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "m2"), "49,38,13");
  const std::vector<std::string> recorded = KeyCommands();
  ASSERT_EQ(recorded, (std::vector<std::string>{"AT*EKSE=49", "AT+CKPD=\"^\"", "AT+CKPD=\":J\""}));

  macros.ButtonClick(2);
  std::vector<std::string> replayed = KeyCommands();
  // Drops the three commands sent while recording, so only the replay's commands are compared.
  replayed.erase(replayed.begin(), replayed.begin() + 3);
  EXPECT_EQ(replayed, recorded);

  // Unplugged after its second key: the replay stops, the status bar shows the failure.
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m3", "49,50,51,52"));
  macros.ButtonClick(3);
  EXPECT_FALSE(macros.ReplayRunning());
  replayed = KeyCommands();
  // Drops six commands: the three recorded and the three replayed.
  replayed.erase(replayed.begin(), replayed.begin() + 6);
  // Only the first two keys reach the phone; the replay stops once the phone is gone.
  EXPECT_EQ(replayed, (std::vector<std::string>{"AT*EKSE=49", "AT*EKSE=50"}));
  // The lost phone leaves the link idle, with the failure text and colours on the status bar.
  EXPECT_EQ(form.link_state(), LinkState::kIdle);
  EXPECT_EQ(form.status_bar().text_no, kTextFailed);
  EXPECT_EQ(form.colour_set(), kColoursFailed);
  form.Close(false);
}

INSTANTIATE_TEST_SUITE_P(Keypad, KeytapLinkE2eTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Locked" : "Unlocked");
                         });

}  // namespace
}  // namespace keytap
