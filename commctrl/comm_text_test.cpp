/*
 * Checks the commctrl text helpers against tables of inputs and expected outputs: argument
 * parsing, the byte-to-character round trip, line splitting, terminal-safe escaping, answer
 * classification and echo detection. Each table loop streams its case's input or name into the
 * failure message, so a failing case can be told apart from the others.
 */
#include "commctrl/comm_text.h"

#include <gtest/gtest.h>

#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"

namespace commctrl {
namespace {

TEST(ParsePortName, AcceptsComNamesAndBareNumbersOnly) {
  const struct {
    const char* text;
    // nullopt marks text that must be refused.
    std::optional<int32_t> port;
  } cases[] = {
      {"COM5", 5},
      {"com12", 12},
      {"Com1", 1},
      {"7", 7},
      {"COM65535", 65535},
      {"COM0", std::nullopt},
      {"COM65536", std::nullopt},
      {"COM", std::nullopt},
      {"COM5x", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"", std::nullopt},
      {"-3", std::nullopt},
  };
  // A bare "-3" is refused even though the "COM" prefix is added in front of it.
  for (const auto& c : cases) EXPECT_EQ(ParsePortName(c.text), c.port) << c.text;
}

TEST(ParseSeconds, PositiveSecondsBecomeMilliseconds) {
  EXPECT_EQ(ParseSeconds("30"), 30000);
  // This checks that the fractional part survives the conversion to milliseconds.
  EXPECT_EQ(ParseSeconds("2.5"), 2500);
  EXPECT_EQ(ParseSeconds("0"), std::nullopt);
  EXPECT_EQ(ParseSeconds("-1"), std::nullopt);
  // A trailing unit is refused because strtod leaves it unread.
  EXPECT_EQ(ParseSeconds("5s"), std::nullopt);
  EXPECT_EQ(ParseSeconds(""), std::nullopt);
}

TEST(CommandText, EveryByteTravelsAsOneCharacterAndBack) {
  std::string bytes;
  // Every byte value from 0 to 255 appears once, including NUL, CR and the bytes that lead UTF-8
  // sequences.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::u16string chars = CommandFromBytes(bytes);
  ASSERT_EQ(chars.size(), 256u);
  EXPECT_EQ(chars[0xE9], u'\u00E9');  // a UTF-8 lead byte stays one character
  // The round trip must give back the exact bytes, so no byte may be decoded as UTF-8 on the way
  // in.
  EXPECT_EQ(BytesFromAnswer(chars), bytes);
  // Characters no port delivers are kept readable rather than cut to a byte.
  EXPECT_EQ(BytesFromAnswer(u"\u20AC"), "\xE2\x82\xAC");
}

TEST(CommandText, CarriageReturnIsAddedOnce) {
  EXPECT_EQ(WithCarriageReturn("AT"), "AT\r");
  EXPECT_EQ(WithCarriageReturn("AT\r"), "AT\r");
  EXPECT_EQ(WithCarriageReturn(""), "\r");
}

TEST(AnswerLines, LineEndsOfEveryKindGiveOneLineEach) {
  // The echo's extra CR and the empty line before the final result both disappear.
  EXPECT_EQ(AnswerLines("AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n"),
            "AT+CGMI\nSony Ericsson\nOK\n");
  EXPECT_EQ(AnswerLines("\nI9000\nOK"), "I9000\nOK\n");
  // Line breaks alone give an empty string, not a single "\n".
  EXPECT_EQ(AnswerLines("\r\n\r\n"), "");
}

TEST(TextReference, OnlyValuesWithALengthAreReferences) {
  EXPECT_FALSE(IsTextReference(0));
  EXPECT_FALSE(IsTextReference(ovcomm::kErrNotOpen));
  // Zero, a plain error code and 0xFFFF alone are not references, while values built by
  // PackTextRef are, up to the largest arguments used here.
  EXPECT_FALSE(IsTextReference(0xFFFF));  // an offset without a length
  EXPECT_TRUE(IsTextReference(*ovcomm::PackTextRef(0, 1)));
  EXPECT_TRUE(IsTextReference(*ovcomm::PackTextRef(0xFFFF, 0x7FFF)));
}

TEST(VisibleText, ControlAndEscapeBytesBecomeVisible) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"Sony Ericsson", "Sony Ericsson"},
      {"\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},  // retitles a terminal
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},        // clears it
      {"a\tb\x7f", "a\\x09b\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac"},  // UTF-8 stays
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},  // C1 CSI written in UTF-8
      {"\x9b"
       "2J",
       "\\x9b2J"},  // C1 CSI as one byte
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xe2\x82", "\\xe2\\x82"},  // cut sequence
  };
  // The expected output is streamed on failure because the raw bytes may not print.
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.bytes), c.shown) << c.shown;
  // The middle line is escaped and the empty lines are dropped, which shows VisibleAnswerLines
  // working line by line.
  EXPECT_EQ(VisibleAnswerLines("AT\r\r\n\x1b[31mRED\r\n\r\nOK\r\n"), "AT\n\\x1b[31mRED\nOK\n");
}

TEST(ClassifyAnswer, OnlyAFinalResultCodeMakesAnAnswer) {
  const struct {
    const char* name;
    std::string answer;
    AnswerKind kind;
  } cases[] = {
      {"ok", "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n", AnswerKind::kComplete},
      {"ok without its line break", "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK", AnswerKind::kComplete},
      {"no echo", "\r\nSony Ericsson\r\n\r\nOK\r\n", AnswerKind::kComplete},
      {"bare line feeds", "\nSAMSUNG\n\nOK\n", AnswerKind::kComplete},
      {"error", "AT+CGMI\r\r\nERROR\r\n", AnswerKind::kComplete},
      {"extended error", "AT+CGMI\r\r\n+CME ERROR: operation not allowed\r\n",
       AnswerKind::kComplete},
      {"nothing", "", AnswerKind::kNone},
      {"line breaks only", "\r\n", AnswerKind::kNone},
      {"echo only", "AT+CGMI\r", AnswerKind::kEchoOnly},
      {"echo and line break", "AT+CGMI\r\r\n", AnswerKind::kEchoOnly},
      {"cut short", "AT+CGMI\r\r\nSony Eric", AnswerKind::kIncomplete},
      {"noise", "\x8f\x13zq\xff OKAY \x01", AnswerKind::kIncomplete},
      {"ok inside a line", "\r\nBOOK\r\n", AnswerKind::kIncomplete},
      {"ring after the result", "\r\nOK\r\n\r\nRING\r\n", AnswerKind::kIncomplete},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyAnswer(c.answer, "AT+CGMI\r"), c.kind) << c.name;
}

TEST(StartsWithEcho, TheWholeFirstLineMustBeTheCommand) {
  EXPECT_TRUE(StartsWithEcho("AT+CGMI\r\r\nSony\r\n", "AT+CGMI\r"));
  // The command without its CR and a leading line break in the answer still match, because both
  // are trimmed.
  EXPECT_TRUE(StartsWithEcho("\r\nAT+CGMI\r\r\nOK", "AT+CGMI"));
  EXPECT_FALSE(StartsWithEcho("AT+CGMIX\r\n", "AT+CGMI\r"));
  EXPECT_FALSE(StartsWithEcho("\r\nSony\r\n", "AT+CGMI\r"));
}

}  // namespace
}  // namespace commctrl
