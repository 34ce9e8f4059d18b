#include "commctrl/comm_text.h"

#include <gtest/gtest.h>

#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"

namespace commctrl {
namespace {

TEST(ParsePortName, AcceptsComNamesAndBareNumbersOnly) {
  const struct {
    const char* text;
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
  for (const auto& c : cases) EXPECT_EQ(ParsePortName(c.text), c.port) << c.text;
}

TEST(ParseSeconds, PositiveSecondsBecomeMilliseconds) {
  EXPECT_EQ(ParseSeconds("30"), 30000);
  EXPECT_EQ(ParseSeconds("2.5"), 2500);
  EXPECT_EQ(ParseSeconds("0"), std::nullopt);
  EXPECT_EQ(ParseSeconds("-1"), std::nullopt);
  EXPECT_EQ(ParseSeconds("5s"), std::nullopt);
  EXPECT_EQ(ParseSeconds(""), std::nullopt);
}

TEST(CommandText, EveryByteTravelsAsOneCharacterAndBack) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::u16string chars = CommandFromBytes(bytes);
  ASSERT_EQ(chars.size(), 256u);
  EXPECT_EQ(chars[0xE9], u'\u00E9');  // a UTF-8 lead byte stays one character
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
  EXPECT_EQ(AnswerLines("AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n"),
            "AT+CGMI\nSony Ericsson\nOK\n");
  EXPECT_EQ(AnswerLines("\nI9000\nOK"), "I9000\nOK\n");
  EXPECT_EQ(AnswerLines("\r\n\r\n"), "");
}

TEST(TextReference, OnlyValuesWithALengthAreReferences) {
  EXPECT_FALSE(IsTextReference(0));
  EXPECT_FALSE(IsTextReference(ovcomm::kErrNotOpen));
  EXPECT_FALSE(IsTextReference(0xFFFF));  // an offset without a length
  EXPECT_TRUE(IsTextReference(*ovcomm::PackTextRef(0, 1)));
  EXPECT_TRUE(IsTextReference(*ovcomm::PackTextRef(0xFFFF, 0x7FFF)));
}

}  // namespace
}  // namespace commctrl
