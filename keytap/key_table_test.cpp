/*
 * Tests how LookUpKey turns a key number, its key-up flag and the phone's key list into an action,
 * an echo text and an AT command. It also tests FillTemplate's placeholder filling and EchoBox's
 * glyph runs, length cap and failure text. The parameterised suite covers only keys whose action
 * is kSend. SpecialKeys covers the key numbers that give other actions.
 */
#include "keytap/key_table.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "keytap/echo_box.h"

namespace keytap {
namespace {

// One row of the suite: the key number, whether it is a keypad button (true) or a typed character
// (false), the key list the phone reported, and the echo and command expected back.
struct KeyCase {
  const char* name;
  int32_t key;
  bool iskeyup;
  const char* key_list;
  const char* echo;
  const char* command;
};

// Makes gtest print only the case name in failure messages, not the struct's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTableTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTableTest, KeyBecomesItsCommandAndEcho) {
  const KeyCase& c = GetParam();
  // The last argument is 0 for every row here; in SpecialKeys it becomes the trailing digit of the
  // player command.
  const KeyCommand cmd = LookUpKey(c.key, c.iskeyup, c.key_list, 0);
  EXPECT_EQ(cmd.action, KeyAction::kSend);
  EXPECT_EQ(cmd.echo, c.echo);
  EXPECT_EQ(cmd.command, c.command);
}

// kPlainList has no "E" entry and kBackList has one, so key -8 turns into hang-up (":R") with the
// first list and into back ("E") with the second.
const char* const kPlainList = "*EKEY: 1,(0-9,*,#,:J)";
const char* const kBackList = "*EKEY: 1,(0-9,E,:R)";

// The last lambda names each instantiated test after its case name, so every name in the list must
// be unique and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableTest,
    ::testing::Values(
        KeyCase{"VolumeUp", 1, true, kPlainList, "{Vol+}", "AT+CKPD=\"u\""},
        KeyCase{"VolumeDown", 2, true, kPlainList, "{Vol-}", "AT+CKPD=\"d\""},
        KeyCase{"CameraIsHeld", 4, true, kPlainList, "{camera}", "AT+CKPD=\":C\",250"},
        KeyCase{"UserMenu", 5, true, kPlainList, "{user menu}", "AT+CKPD=\":D\""},
        KeyCase{"Dial", 6, true, kPlainList, "{dial}", "AT+CKPD=\"s\""},
        KeyCase{"Clear", 7, true, kPlainList, "{del}", "AT+CKPD=\"c\""},
        KeyCase{"Backspace", 8, true, kPlainList, "-<", "AT+CKPD=\"c\""},
        KeyCase{"Joystick", 13, true, kPlainList, "{return}", "AT+CKPD=\":J\""},
        KeyCase{"LeftButton", 37, true, kPlainList, "<-", "AT+CKPD=\"<\""},
        KeyCase{"UpButton", 38, true, kPlainList, "-^", "AT+CKPD=\"^\""},
        KeyCase{"RightButton", 39, true, kPlainList, "->", "AT+CKPD=\">\""},
        KeyCase{"DownButton", 40, true, kPlainList, "-v", "AT+CKPD=\"v\""},
        KeyCase{"LeftSoftKey", 91, true, kPlainList, "{Menu left}", "AT+CKPD=\"[\""},
        KeyCase{"RightSoftKey", 93, true, kPlainList, "{Menu right}", "AT+CKPD=\"]\""},
        KeyCase{"TypedPercent", 37, false, kPlainList, "%", "AT*EKSE=37"},
        KeyCase{"TypedAmpersand", 38, false, kPlainList, "&", "AT*EKSE=38"},
        KeyCase{"TypedBracket", 91, false, kPlainList, "[", "AT*EKSE=91"},
        KeyCase{"HangUpWithoutBack", -8, true, kPlainList, "{hangup}", "AT*EKEY=1,\":R\",2"},
        KeyCase{"HangUpIsBackWhenListed", -8, true, kBackList, "{back}", "AT*EKEY=1,\"E\",2"},
        KeyCase{"BackListingIsCaseSensitive", -8, true, "*EKEY: 1,(0-9,e)", "{hangup}",
                "AT*EKEY=1,\":R\",2"},
        KeyCase{"Power", -9, true, kPlainList, "{power}", "AT+CKPD=\"P\""},
        KeyCase{"ExtraLeft", -10, true, kPlainList, "{Left1}", "AT*EKEY=1,\":A\",2"},
        KeyCase{"ExtraRight", -11, true, kPlainList, "{Right1}", "AT*EKEY=1,\":B\",2"},
        KeyCase{"DigitButton", 49, true, kPlainList, "1", "AT*EKSE=49"},
        KeyCase{"StarButton", 42, true, kPlainList, "*", "AT*EKSE=42"},
        KeyCase{"HashButton", 35, true, kPlainList, "#", "AT*EKSE=35"},
        KeyCase{"TypedUmlaut", 0xE4, false, kPlainList, "\xC3\xA4", "AT*EKSE=228"},
        KeyCase{"ShiftEnterSendsCarriageReturn", 141, true, kPlainList, "\r\n", "AT*EKSE=13"}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

// Key 22 is ignored whether it arrives as a button or as a character. Key 0 only connects, with no
// echo and no command. For key 3 the last argument picks the command's trailing digit: 1 gives
// ",1" and 0 gives ",0".
TEST(KeyTable, SpecialKeys) {
  EXPECT_EQ(LookUpKey(22, true, "", 0).action, KeyAction::kIgnore);
  EXPECT_EQ(LookUpKey(22, false, "", 0).action, KeyAction::kIgnore);
  const KeyCommand connect = LookUpKey(0, true, "", 0);
  EXPECT_EQ(connect.action, KeyAction::kConnectOnly);
  EXPECT_EQ(connect.echo, "");
  EXPECT_EQ(connect.command, "");
  const KeyCommand on = LookUpKey(3, true, "", 1);
  EXPECT_EQ(on.action, KeyAction::kPlayer);
  EXPECT_EQ(on.echo, "{walkman}");
  EXPECT_EQ(on.command, "AT*SEAPP=\"application/SEMC.audioplayer\",1");
  EXPECT_EQ(LookUpKey(3, true, "", 0).command, "AT*SEAPP=\"application/SEMC.audioplayer\",0");
}

TEST(KeyTable, FillTemplateReplacesEveryPlaceholder) {
  // Every "<k>" is replaced, not only the first, and text with no placeholder comes back
  // unchanged.
  EXPECT_EQ(FillTemplate("a<k>b<k>", "x"), "axbx");
  EXPECT_EQ(FillTemplate("none", "x"), "none");
  // kCmdCharEvent is the template for typed characters: filled with "13" it gives the same command
  // as Shift+Enter.
  EXPECT_EQ(FillTemplate(kCmdCharEvent, "13"), "AT*EKSE=13");
}

// The five arrow and backspace texts each become one glyph and are merged into a single glyph run
// between the two plain-text runs.
TEST(EchoBox, ArrowsAreGlyphsAndOtherTextsStayAsTheyAre) {
  EchoBox box;
  box.EchoKey("{dial}");
  box.EchoKey("->");
  box.EchoKey("<-");
  box.EchoKey("-^");
  box.EchoKey("-v");
  box.EchoKey("-<");
  box.EchoKey("a");
  const std::vector<EchoRun> runs = box.runs();
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "{dial}");
  EXPECT_FALSE(runs[0].glyph);
  EXPECT_EQ(runs[1].text, "\u2192\u2190\u2191\u2193\u232B");
  EXPECT_TRUE(runs[1].glyph);
  EXPECT_EQ(runs[2].text, "a");
  // 12 is 6 for "{dial}", plus 1 for each of the 5 glyphs, plus 1 for "a"; so size() counts
  // characters, not the UTF-8 bytes of the glyphs.
  EXPECT_EQ(box.size(), 12u);
}

// The cap keeps the oldest text: once the box is over 32000 characters it is cut back to its first
// 32000 and the new key is added, so earlier keys past the cut are lost.
TEST(EchoBox, KeepsTheFirst32000CharactersAndAppendsTheNewestKey) {
  EchoBox box;
  for (int i = 0; i < 32000; ++i) box.EchoKey("x");
  EXPECT_EQ(box.size(), 32000u);
  box.EchoKey("{dial}");  // not yet over: appended as it is
  EXPECT_EQ(box.size(), 32006u);
  box.EchoKey("{Vol+}");  // over: cut to 32000, then appended
  EXPECT_EQ(box.size(), 32006u);
  const std::string text = box.text();
  EXPECT_EQ(text.substr(0, 32000), std::string(32000, 'x'));
  // The "{dial}" sent between the 32000th character and "{Vol+}" has been cut away.
  EXPECT_EQ(text.substr(32000), "{Vol+}");
}

TEST(EchoBox, CommServerFailureReplacesTheBox) {
  EchoBox box;
  box.EchoKey("{dial}");
  box.ShowCommServerUnreachable();
  // The failure text replaces everything in the box, including the "{dial}" echoed before it.
  EXPECT_TRUE(box.failure_shown());
  EXPECT_EQ(box.text(),
            "Failed to connect to the Comm-Server (ovComm.exe)!  Please restart your computer or "
            "reinstall this software.");
}

}  // namespace
}  // namespace keytap
