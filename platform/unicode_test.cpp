/*
 * Checks the conversions against hand-encoded text: valid sequences of each length come back
 * unchanged, and malformed UTF-8 and unpaired surrogates become U+FFFD, written back as EF BF BD.
 * It also checks what DecodeUtf8 reports, little-endian byte pairs and the one-byte serial mapping
 * over all 256 values.
 */
#include "platform/unicode.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// The number of U+FFFD equals the number of bytes rejected one by one. For the overlong C0 AF, C0
// fails the minimum check and AF is then a stray continuation.
TEST(Unicode, Utf8ToUtf16RoundTripsAndReplacesMalformedInput) {
  struct Case {
    const char* what;
    std::string utf8;
    std::u16string utf16;
    std::string back;
  } cases[] = {
      {"ASCII", "AT\r\n", u"AT\r\n", "AT\r\n"},
      {"two-byte", "\xc3\xa9", u"\u00e9", "\xc3\xa9"},
      {"three-byte", "\xe2\x82\xac", u"\u20ac", "\xe2\x82\xac"},
      {"astral", "\xf0\x9f\x98\x80", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"stray continuation", "a\x80z", u"a\uFFFDz", "a\xef\xbf\xbdz"},
      {"cut-short sequence", "a\xe2\x82", u"a\uFFFD\uFFFD", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong", "\xc0\xaf", u"\uFFFD\uFFFD", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"bad lead byte", "\xff", u"\uFFFD", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.what;
    // The trip back shows that a replacement is written as a real U+FFFD rather than dropped.
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.utf8)), c.back) << c.what;
  }
}

TEST(Unicode, LoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xDC00})), fffd);
  // A high surrogate followed by something other than a low one is replaced on its own, and the
  // next character is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t{0xD83D}, u'x'}), fffd + "x");
  // A high surrogate as the last unit has no partner to check.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'x', char16_t{0xD83D}}), "x" + fffd);
  std::string out;
  AppendUtf8(0xD800, &out);
  AppendUtf8(0x110000, &out);
  EXPECT_EQ(out, fffd + fffd);
}

TEST(Unicode, DecodeUtf8SaysWhatWasInvalid) {
  const std::string text = "\xc3\xa9\x80";
  size_t at = 0;
  bool valid = false;
  EXPECT_EQ(DecodeUtf8(text, &at, &valid), U'\u00e9');
  EXPECT_TRUE(valid);
  EXPECT_EQ(at, 2u);
  // The first call consumed two bytes. 0x80 is a stray continuation, so only it is skipped,
  // leaving the position at 3.
  EXPECT_EQ(DecodeUtf8(text, &at, &valid), kReplacementChar);
  EXPECT_FALSE(valid);
  EXPECT_EQ(at, 3u);
}

TEST(Unicode, Utf16LittleEndianBytes) {
  // The pairs "A\0" and AC 20 read as U+0041 and U+20AC.
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("A\0\xac\x20", 4)), "A\xe2\x82\xac");
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("A\0B", 3)), "A");  // odd byte dropped
  // The pair D83D DE00, stored low byte first, is U+1F600.
  EXPECT_EQ(Utf16LEBytesToUtf8(std::string("\x3d\xd8\x00\xde", 4)), "\xf0\x9f\x98\x80");
}

TEST(Unicode, SerialBytesAreOneCharacterEach) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string chars = BytesToUtf16(all);
  ASSERT_EQ(chars.size(), 256u);
  EXPECT_EQ(chars[0xE9], u'\u00e9');
  std::string back;
  EXPECT_TRUE(Utf16ToBytes(chars, &back));
  EXPECT_EQ(back, all);
  // U+20AC is above 0xFF, so it becomes "?" and the result is false, but the length is kept.
  EXPECT_FALSE(Utf16ToBytes(u"A\u20acB", &back));
  EXPECT_EQ(back, "A?B");
}

}  // namespace
}  // namespace platform
