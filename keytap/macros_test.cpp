/*
 * Tests drive a real FormRemote over FakePhoneLink, which logs every command sent and can be given
 * hooks and results, with a temporary home for the registry and a virtual clock. Start builds the
 * form, waits until the fake link has been started, feeds it a one-phone list and then creates
 * Macros with a counter hooked to focus_keypad. Connect makes the link before a test and empties
 * the sent log, so that later checks see only key commands. ParseMacro is tested on its own.
 */
#include "keytap/macros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "keytap/fake_phone_link_test_support.h"
#include "keytap/key_table.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace keytap {
namespace {

// A device line in the pipe-separated form that PhonePicker parses: port, maker, model, id, flags
// and two further fields.
const char* const kK800 = "COM5|Sony Ericsson|K800i|351234567890123|1|115200|3";

std::string Setting(uint32_t hive, const std::string& name) {
  return common::ReadRegValue(hive, kKeytapKey, name);
}

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::LangFolders folders;
    // The program folder points at a folder that does not exist, so texts come from the source
    // tree's language files in English.
    folders.program_dir = home_.path() + "/nolang";
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    // A remembered phone: the list does not connect by itself.
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected",
                                      "Sony Ericsson K800i"));
  }
  void TearDown() override { common::ResetLangfile(); }

  void Start() {
    form_ = std::make_unique<FormRemote>(link_);
    form_->Load();
    form_->SetVisible(true);
    // Waits up to 1000 ms of pumping for the form to start the fake link.
    ASSERT_TRUE(platform::PumpUntil([this] { return link_.starts > 0; }, 1000));
    form_->OnPhoneList(kK800);
    macros_ = std::make_unique<Macros>(*form_);
    // focus_ counts the focus_keypad calls, so tests can check how often the keypad took the focus
    // back.
    macros_->focus_keypad = [this] { ++focus_; };
    macros_->Load();
  }
  void Connect() {
    // The connect-only key makes the link, and the sent log is then cleared.
    form_->SendKeyToPhone(kKeyConnectOnly, true);
    ASSERT_EQ(form_->link_state(), LinkState::kConnected);
    link_.sent.clear();
  }

  fltest::TempHome home_;
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(12, 0, 0)};
  FakePhoneLink link_;
  std::unique_ptr<FormRemote> form_;
  std::unique_ptr<Macros> macros_;
  int focus_ = 0;
};

// Per name, the user's value wins over the machine's; a slot with neither shows the default, and
// tips are one-based.
TEST_F(MacrosTest, CaptionsAndTipsAtLoad) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kKeytapKey, "mc0", "Machine"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kKeytapKey, "mc1", "Machine 1"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "mc1", "Mine"));
  Start();
  EXPECT_EQ(macros_->buttons()[0].caption, "Machine");  // the local machine's, none of mine
  EXPECT_EQ(macros_->buttons()[1].caption, "Mine");
  EXPECT_EQ(macros_->buttons()[2].caption, "Macro &3");
  EXPECT_EQ(macros_->buttons()[6].small_tip, "(Ctrl + 7)");
}

// Keys '1' and '2' are stored as 49 and 50 and the joystick as 13. F8 ends the recording,
// re-enables every button and gives the focus back once.
TEST_F(MacrosTest, RecordOneTwoJoystickAndStopWithF8) {
  Start();
  Connect();
  macros_->OpenMenu(2);
  macros_->Record();
  for (int32_t slot = 0; slot < kMacroSlots; ++slot) {
    EXPECT_EQ(macros_->buttons()[static_cast<size_t>(slot)].enabled, slot == 2);
    EXPECT_FALSE(macros_->buttons()[static_cast<size_t>(slot)].small_enabled);
  }
  EXPECT_EQ(macros_->buttons()[2].caption, "&Stop (F8)");
  form_->SendKeyToPhone('1', false);
  form_->SendKeyToPhone('2', true);
  form_->SendKeyToPhone(kKeyJoystick, true);
  form_->SendKeyToPhone(kKeyPaste, false);  // never recorded
  macros_->StopKey();
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "m2"), "49,50,13");
  EXPECT_FALSE(form_->RecordingMacro);
  EXPECT_EQ(form_->MacroKeys, "");
  EXPECT_EQ(macros_->buttons()[2].caption, "Macro &3");
  for (const MacroButton& b : macros_->buttons()) EXPECT_TRUE(b.enabled && b.small_enabled);
  EXPECT_EQ(focus_, 1);
  // The keys still went to the phone while recording.
  EXPECT_EQ(link_.sent, (std::vector<std::string>{"AT*EKSE=49", "AT*EKSE=50", "AT+CKPD=\":J\""}));
}

// Recording works without a link. The connect key is stored as 0, hang-up as -8 and line break as
// 141, and a click on another slot leaves the recording running.
TEST_F(MacrosTest, RecordingKeepsNegativeKeysShiftEnterAndTheConnectKey) {
  Start();
  macros_->OpenMenu(0);
  macros_->Record();
  form_->SendKeyToPhone(kKeyConnectOnly, true);
  form_->SendKeyToPhone(kKeyHangUp, true);
  form_->SendKeyToPhone(kKeyLineBreak, true);
  macros_->ButtonClick(1);  // disabled: nothing
  EXPECT_TRUE(form_->RecordingMacro);
  macros_->ButtonClick(0);
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "m0"), "0,-8,141");
}

// `at` records the virtual tick count of each key command. The gap between the last two keys must
// be at least kReplayPauseMs and under 20 ms more.
TEST_F(MacrosTest, ReplayConnectsWithTheFirstKeyThenSendsTheRestAtThePhonesPace) {
  Start();
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m2", "49,50,13"));
  std::vector<int64_t> at;
  link_.on_send = [&](const std::string& cmd) {
    if (cmd.starts_with("AT*EKSE") || cmd.starts_with("AT+CKPD"))
      at.push_back(platform::TickCount());
  };
  macros_->ButtonClick(2);
  const std::vector<std::string> keys = {"AT*EKSE=49", "AT*EKSE=50", "AT+CKPD=\":J\""};
  std::vector<std::string> sent_keys;
  for (const std::string& s : link_.sent) {
    if (s.starts_with("AT*EKSE") || s.starts_with("AT+CKPD")) sent_keys.push_back(s);
  }
  EXPECT_EQ(sent_keys, keys);
  // The first command is the link's own, made by the first key's connect.
  EXPECT_EQ(link_.sent.front(), "AT");  // the first key made the link
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[2] - at[1], kReplayPauseMs);
  EXPECT_LT(at[2] - at[1], kReplayPauseMs + 20);
  EXPECT_FALSE(macros_->ReplayRunning());
  EXPECT_EQ(macros_->buttons()[2].caption, "Macro &3");
}

// A negative connect result fails the link: the first key tries to connect once, and the loop then
// breaks because the link is not connected.
TEST_F(MacrosTest, ReplayStopsAfterTheFirstKeyWhenTheLinkFails) {
  Start();
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m2", "49,50,13"));
  link_.connect_result = -7;
  macros_->ButtonClick(2);
  EXPECT_EQ(std::count(link_.calls.begin(), link_.calls.end(), "Connect"), 1);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(form_->status_bar().text_no, kTextFailed);
}

// The hook clicks slot 4 again while its second key is being sent. That nested click only flags a
// stop, so 51 and 52 are never sent and the flag is cleared afterwards.
TEST_F(MacrosTest, StopDuringAReplayEndsItAfterTheKeyBeingSent) {
  Start();
  Connect();
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m4", "49,50,51,52"));
  link_.on_send = [this](const std::string& cmd) {
    if (cmd == "AT*EKSE=50") {
      EXPECT_EQ(macros_->buttons()[4].caption, "&Stop (F8)");
      EXPECT_FALSE(macros_->buttons()[3].enabled);
      macros_->ButtonClick(4);  // the stop button: a nested click
    }
  };
  macros_->ButtonClick(4);
  EXPECT_EQ(link_.sent, (std::vector<std::string>{"AT*EKSE=49", "AT*EKSE=50"}));
  EXPECT_FALSE(macros_->ReplayRunning());
  EXPECT_FALSE(macros_->StopRequested());
}

// F8 pressed while the first key is being sent ends the replay after that key.
TEST_F(MacrosTest, F8StopsAReplay) {
  Start();
  Connect();
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m0", "49,50,51"));
  link_.on_send = [this](const std::string& cmd) {
    if (cmd == "AT*EKSE=49") macros_->StopKey();
  };
  macros_->ButtonClick(0);
  EXPECT_EQ(link_.sent, std::vector<std::string>{"AT*EKSE=49"});
}

// A slot with no stored value parses to no keys; the caption still swaps to the stop caption and
// back.
TEST_F(MacrosTest, EmptySlotOnlyFlipsItsCaption) {
  Start();
  Connect();
  macros_->ButtonClick(5);
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(macros_->buttons()[5].caption, "Macro &6");
}

// Covers accept, cancel and an accepted empty text. The empty caption is stored, but Load treats
// it as absent and shows "Macro &2" again.
TEST_F(MacrosTest, RenameStoresTheCaptionAndEmptyBringsTheDefaultBackAtNextStart) {
  Start();
  macros_->OpenMenu(1);
  macros_->Rename();
  EXPECT_TRUE(macros_->rename_box().visible);
  EXPECT_EQ(macros_->rename_box().text, "Macro &2");
  macros_->EndRename(true, "Menu walk");
  EXPECT_FALSE(macros_->rename_box().visible);
  EXPECT_EQ(macros_->buttons()[1].caption, "Menu walk");
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "mc1"), "Menu walk");
  macros_->Rename();
  macros_->EndRename(false, "ignored");
  EXPECT_EQ(macros_->buttons()[1].caption, "Menu walk");
  macros_->Rename();
  macros_->EndRename(true, "");
  EXPECT_EQ(macros_->buttons()[1].caption, "");
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "mc1"), "");
  macros_->Load();
  EXPECT_EQ(macros_->buttons()[1].caption, "Macro &2");
}

// After Delete both values are gone, the caption is the default and a click sends nothing.
TEST_F(MacrosTest, DeleteClearsTheMacroAndItsCaption) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "m3", "49"));
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "mc3", "Call"));
  Start();
  EXPECT_EQ(macros_->buttons()[3].caption, "Call");
  macros_->OpenMenu(3);
  macros_->Delete();
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "m3"), "");
  EXPECT_EQ(Setting(common::kHkeyCurrentUser, "mc3"), "");
  EXPECT_EQ(macros_->buttons()[3].caption, "Macro &4");
  Connect();
  macros_->ButtonClick(3);
  EXPECT_TRUE(link_.sent.empty());
}

// Items that are not numbers, including empty ones, become 0, while an empty string gives no
// items.
TEST(ParseMacro, ItemsThatAreNoNumberConnectOnly) {
  EXPECT_EQ(ParseMacro("49,50,13,-8"), (std::vector<int32_t>{49, 50, 13, -8}));
  EXPECT_EQ(ParseMacro("49,x,,7"), (std::vector<int32_t>{49, 0, 0, 7}));
  EXPECT_TRUE(ParseMacro("").empty());
}

}  // namespace
}  // namespace keytap
