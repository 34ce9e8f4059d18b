/*
 * Drives KeypadWindow against a real FormRemote and Macros over a FakePhoneLink. The fake records
 * every AT command in link_.sent, so each key press can be checked as the commands it produces.
 * The fixture runs in a temporary home with a fixed clock and language texts from the source tree,
 * and connects one K800 phone before each test. The KeypadLook test needs no fixture and calls the
 * free functions directly.
 */
#include "keytap/keypad_window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

// A single phone row in the pipe-separated form OnPhoneList takes; its model contains K800.
const char* const kK800 = "COM5|Sony Ericsson|K800i|351234567890123|1|115200|3";

class KeypadWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    // Language texts are read from the source tree's common/lang, with English as the system
    // language.
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    form_ = std::make_unique<FormRemote>(link_);
    form_->Load();
    form_->SetVisible(true);
    // Pumps the event loop until the form has started the link, failing after 1000 ms.
    ASSERT_TRUE(platform::PumpUntil([this] { return link_.starts > 0; }, 1000));
    form_->OnPhoneList(kK800);  // connects: no phone remembered
    ASSERT_EQ(form_->link_state(), LinkState::kConnected);
    macros_ = std::make_unique<Macros>(*form_);
    macros_->Load();
    window_ = std::make_unique<KeypadWindow>(*form_, *macros_);
    window_->focus_enter_button = [this] { ++enter_focus_; };
    window_->focus_phone_box = [this] { ++box_focus_; };
    // Drops the commands sent while connecting, so each test sees only its own.
    link_.sent.clear();
  }
  // Undoes SetLangFoldersForTesting for the next test.
  void TearDown() override { common::ResetLangfile(); }

  // The AT commands a key down (and the key press it may cause) sends.
  std::vector<std::string> Down(int32_t key, int32_t modifiers = 0, int32_t character = -1) {
    // Cleared on each call so the result holds only this key's commands.
    link_.sent.clear();
    window_->KeyDown(key, modifiers);
    if (character >= 0) window_->KeyPress(character);
    return link_.sent;
  }

  fltest::TempHome home_;
  // Fixes the clock at noon today, so timed behaviour does not depend on the real time.
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(12, 0, 0)};
  FakePhoneLink link_;
  std::unique_ptr<FormRemote> form_;
  std::unique_ptr<Macros> macros_;
  std::unique_ptr<KeypadWindow> window_;
  int enter_focus_ = 0;
  int box_focus_ = 0;
};

// Every case sends at most one command. Home gives dial and F12 gives the user menu, so L2's
// choice depends on the connected phone's key list.
TEST_F(KeypadWindowTest, KeyboardTable) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    int32_t key, modifiers;
    V sent;
  } cases[] = {
      {"Enter", kVkEnter, 0, V{"AT+CKPD=\":J\""}},
      {"Shift+Enter", kVkEnter, kModShift, V{"AT*EKSE=13"}},
      {"Alt+Enter", kVkEnter, kModAlt, V{"AT*EKSE=13"}},
      {"key code 43", kVkCode43, 0, V{"AT*EKSE=13"}},
      {"Pause", kVkPause, 0, V{"AT+CKPD=\"P\""}},
      {"Escape", kVkEscape, 0, V{"AT*EKEY=1,\":R\",2"}},
      {"Page Up", kVkPageUp, 0, V{"AT+CKPD=\"]\""}},
      {"End", kVkEnd, 0, V{"AT*EKEY=1,\":R\",2"}},
      {"Home", kVkHome, 0, V{"AT+CKPD=\"s\""}},
      {"Left", kVkLeft, 0, V{"AT+CKPD=\"<\""}},
      {"Right", kVkRight, 0, V{"AT+CKPD=\">\""}},
      {"Up", kVkUp, 0, V{"AT+CKPD=\"^\""}},
      {"Down", kVkDown, 0, V{"AT+CKPD=\"v\""}},
      {"Ctrl+Up", kVkUp, kModCtrl, V{"AT+CKPD=\"u\""}},
      {"Ctrl+Down", kVkDown, kModCtrl, V{"AT+CKPD=\"d\""}},
      {"Insert", kVkInsert, 0, V{"AT+CKPD=\"[\""}},
      {"Delete", kVkDelete, 0, V{"AT+CKPD=\"c\""}},
      {"pad *", kVkMultiply, 0, V{"AT*EKSE=42"}},
      {"F5", kVkF5, 0, V{"AT*SEAPP=\"application/SEMC.audioplayer\",1"}},
      {"F6", kVkF6, 0, V{"AT+CKPD=\":C\",250"}},
      {"F9", kVkF9, 0, V{"AT+CKPD=\"d\""}},
      {"F10", kVkF10, 0, V{"AT+CKPD=\"u\""}},
      {"F12", kVkF12, 0, V{"AT+CKPD=\":D\""}},
      {"Shift alone", kVkShift, kModShift, V{}},
  };
  // The case name is streamed into each failure so the failing key can be told apart.
  for (const Case& c : cases) {
    EXPECT_EQ(Down(c.key, c.modifiers), c.sent) << c.name;
  }
}

// on_send runs while the Enter command is going out, which is the moment a real key press would
// arrive.
TEST_F(KeypadWindowTest, KeyDownSuppressesItsOwnCharacter) {
  // The character handler runs while the key's command is being sent.
  link_.on_send = [this](const std::string& cmd) {
    if (cmd == "AT+CKPD=\":J\"") {
      // Refused because SuppressKeyPress is raised during Send.
      EXPECT_FALSE(window_->KeyPress(13));
    }
  };
  EXPECT_EQ(Down(kVkEnter), std::vector<std::string>{"AT+CKPD=\":J\""});
  EXPECT_EQ(enter_focus_, 1);
  // The flag is lowered again once the send returns.
  EXPECT_FALSE(window_->SuppressKeyPress);
}

// With the phone box focused, Up is left to the box and typed letters are refused, so no command
// is sent.
TEST_F(KeypadWindowTest, UpInThePhoneBoxMovesThereAndSendsNothing) {
  window_->phone_box_focused = true;
  EXPECT_FALSE(window_->KeyDown(kVkUp, 0));
  EXPECT_FALSE(window_->KeyPress('a'));
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(KeypadWindowTest, EscapeClosesAnOpenListFirst) {
  form_->picker().dropped_down = true;
  // The first Escape only closes the open list and sends nothing.
  EXPECT_TRUE(Down(kVkEscape).empty());
  EXPECT_FALSE(form_->picker().dropped_down);
  EXPECT_EQ(Down(kVkEscape), std::vector<std::string>{"AT*EKEY=1,\":R\",2"});
}

TEST_F(KeypadWindowTest, PasteSendsPrintableCharactersOnly) {
  // CR, LF and tab are below 32 and are skipped; the two-byte UTF-8 sequence decodes to one
  // character, sent as 228.
  window_->clipboard_text = [] { return std::string("ab\r\n\t\xC3\xA4"); };
  EXPECT_EQ(Down(kVkV, kModCtrl),
            (std::vector<std::string>{"AT*EKSE=97", "AT*EKSE=98", "AT*EKSE=228"}));
  // Ctrl+Insert pastes the same three characters.
  EXPECT_EQ(Down(kVkInsert, kModCtrl).size(), 3u);
}

TEST_F(KeypadWindowTest, CtrlDigitOpensTheMacroMenuAndF8StopsRecording) {
  // Ctrl+3 sends nothing and selects macro slot index 2.
  EXPECT_TRUE(Down('3', kModCtrl).empty());
  EXPECT_EQ(macros_->MacroSlot(), 2);
  macros_->Record();
  Down('1', 0, '1');
  Down(kVkF8);
  EXPECT_FALSE(form_->RecordingMacro);
  // The recorded '1' is stored as its character code 49 under the slot's registry name.
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "m2"), "49");
}

TEST_F(KeypadWindowTest, RenameBoxTakesTheKeys) {
  macros_->OpenMenu(0);
  macros_->Rename();
  // While the rename box is visible, KeyDown and KeyPress both refuse, so the keys reach the box.
  EXPECT_FALSE(window_->KeyDown(kVkEnter, 0));
  EXPECT_FALSE(window_->KeyPress('x'));
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(KeypadWindowTest, PhoneBoxOpensAndClosesTheList) {
  window_->PhoneBoxGotFocus();
  EXPECT_TRUE(form_->picker().dropped_down);
  EXPECT_TRUE(form_->ListHasFocus);
  // A click on the box while the list is open closes it.
  window_->PhoneBoxGotFocus();
  EXPECT_FALSE(form_->picker().dropped_down);
  EXPECT_EQ(enter_focus_, 1);
  // The list lost the focus to the box: within 100 ms the box closes it
  // rather than opening it again.
  form_->ListHasFocus = true;
  window_->ListLostFocus();
  window_->PhoneBoxGotFocus();
  EXPECT_FALSE(form_->picker().dropped_down);
  // The condition never holds, so this pumps the full 150 ms, past the 100 ms grace period.
  platform::PumpUntil([] { return false; }, 150);
  EXPECT_FALSE(form_->ListHasFocus);
  window_->PhoneBoxGotFocus();
  // With ListHasFocus cleared, a new focus opens the list again.
  EXPECT_TRUE(form_->picker().dropped_down);
  // A command closes it.
  Down(kVkLeft);
  // Sending a key through the window also closes the list, which holds beyond the code shown for
  // KeypadWindow.
  EXPECT_FALSE(form_->picker().dropped_down);
}

// Each row pairs a key list and phone name with the look AdaptToKeyList gives and the keys L2 and
// L3 send. "dial listed in capitals" shows that ",S," shows L2 and R2, while L2 still dials. The
// K800 and Z610 rows differ only in the model list.
TEST(KeypadLook, AdaptsToTheKeyList) {
  struct Case {
    const char* name;
    const char* keys;
    const char* phone;
    bool l2, r2;
    const char* l2_caption;
    const char* l3_caption;
    bool extra;
    int32_t l2_key, l3_key;
  } cases[] = {
      {"dial and hang-up, no menu", "(0-9,s,:R)", "Sony Ericsson W800i", true, true, "+", "O",
       false, kKeyDial, kKeyHangUp},
      {"menu and hang-up", "(0-9,:D,:R)", "Sony Ericsson W800i", true, false, "r", "O", false,
       kKeyUserMenu, kKeyHangUp},
      {"nothing listed", "(0-9)", "Sony Ericsson T610", false, false, "+", "r", false, kKeyDial,
       kKeyUserMenu},
      {"K800 with extra soft keys", "(0-9,:A,:B)", "Sony Ericsson K800i", false, false, "+", "r",
       true, kKeyDial, kKeyUserMenu},
      {"other phone with extra soft keys", "(0-9,:A,:B)", "Sony Ericsson Z610i", false, false, "+",
       "r", false, kKeyDial, kKeyUserMenu},
      {"dial listed in capitals", "(0-9,S,)", "x", true, true, "+", "r", false, kKeyDial,
       kKeyUserMenu},
  };
  for (const Case& c : cases) {
    const KeypadLook look = AdaptToKeyList(c.keys, c.phone);
    EXPECT_EQ(look.l2_visible, c.l2) << c.name;
    EXPECT_EQ(look.r2_visible, c.r2) << c.name;
    EXPECT_EQ(look.l2_caption, c.l2_caption) << c.name;
    EXPECT_EQ(look.l3_caption, c.l3_caption) << c.name;
    EXPECT_EQ(look.lo_ro_visible, c.extra) << c.name;
    EXPECT_EQ(look.picture2_top, c.extra ? 360 : 240) << c.name;
    EXPECT_EQ(look.label_key1_visible, look.l2_visible) << c.name;
    EXPECT_EQ(look.label_key4_visible, look.r2_visible) << c.name;
    EXPECT_EQ(ButtonKey(PadButton::kL2, c.keys), c.l2_key) << c.name;
    EXPECT_EQ(ButtonKey(PadButton::kL3, c.keys), c.l3_key) << c.name;
  }
  // Index 0..9 gives '0'..'9'; 10 and 11 give '*' and '#'.
  EXPECT_EQ(DigitButtonKey(0), 48);
  EXPECT_EQ(DigitButtonKey(9), 57);
  EXPECT_EQ(DigitButtonKey(10), 42);
  EXPECT_EQ(DigitButtonKey(11), 35);
}

TEST_F(KeypadWindowTest, StatusBarClickInstallsTheDriverOrPairs) {
  std::vector<std::string> started;
  window_->start_program = [&](const std::string& path, const std::string& args) {
    started.push_back(path + " " + args);
  };
  window_->program_dir = home_.path() + "/bin";
  window_->program_files_dir = "/opt/fernlink";
  // A row whose status bar tag is "1", so a click runs the driver installer.
  form_->OnPhoneList("COM0|Sony Ericsson|W910i||8196|0|3");
  form_->picker().SelectItem(0);
  ASSERT_EQ(form_->status_bar().tag, "1");
  // No installer exists in program_dir yet, so the click uses program_files_dir.
  window_->StatusBarClick();
  std::filesystem::create_directories(window_->program_dir);
  std::ofstream(window_->program_dir + "/ovInstallDrivers").put('x');
  // The file now exists in program_dir, so this second click prefers it.
  window_->StatusBarClick();
  EXPECT_EQ(started,
            (std::vector<std::string>{"/opt/fernlink/ovInstallDrivers 125 -1 2 0",
                                      window_->program_dir + "/ovInstallDrivers 125 -1 2 0"}));

  // A row whose selection sets tag "2", so a click pairs with the address in that row.
  form_->OnPhoneList("COM0|Sony Ericsson|K750i|0012EE654321|1032|0|3");
  for (size_t i = 0; i < form_->picker().items().size(); ++i) {
    if (form_->picker().items()[i].text == "(Sony Ericsson K750i)") form_->picker().SelectItem(i);
  }
  ASSERT_EQ(form_->status_bar().tag, "2");
  link_.calls.clear();
  window_->StatusBarClick();
  EXPECT_EQ(link_.calls, std::vector<std::string>{"PairPhone 0012EE654321"});
}

TEST_F(KeypadWindowTest, PlacementKeepsOnlySizesAbove1000Twips) {
  // Nothing is stored yet, so both sizes take the design values and x centres them: (19200 - 7470)
  // / 2 = 5865.
  Placement p = RestorePlacement(19200, 14400);
  EXPECT_EQ(p.cx, kDesignWidth);
  EXPECT_EQ(p.cy, kDesignHeight);
  EXPECT_EQ(p.x, (19200 - kDesignWidth) / 2);
  // Width 900 is at or below 1000 and is dropped on restore; height 9000 and the position are
  // kept.
  SavePlacement({100, 200, 900, 9000});
  p = RestorePlacement(19200, 14400);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 200);
  EXPECT_EQ(p.cx, kDesignWidth);  // 900 is ignored
  EXPECT_EQ(p.cy, 9000);
}

}  // namespace
}  // namespace keytap
