/*
 * Tests DecodeBOM against a table of byte sequences, and tests the file checks and readers on
 * files written in a temporary home folder. The helpers build UTF-16 bytes in either byte order
 * from a u16string. Each decoding case gives the expected code and the text left in place.
 */
#include "common/file_contents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_home.h"

namespace common {
namespace {

// Two bytes for each code unit, low byte first, so a surrogate pair stays as two units.
std::string Utf16LE(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The same bytes with the high byte first.
std::string Utf16BE(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xFF));
  }
  return out;
}

TEST(DecodeBOM, Encodings) {
  // Characters 3 to 11 of this phrase are all below U+0900, so its unmarked big-endian form is
  // recognised even with € near the end.
  const std::u16string phrase = u"Größe und mehr: 5 €";
  const std::string phrase8 = "Größe und mehr: 5 €";
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code;
    std::string text;
  } cases[] = {
      {"UTF-16LE with mark", "\xFF\xFE" + Utf16LE(phrase), kEncodingUtf16LE, phrase8},
      {"UTF-16BE with mark", "\xFE\xFF" + Utf16BE(phrase), kEncodingUtf16BE, phrase8},
      {"UTF-16BE without mark", Utf16BE(phrase), kEncodingUtf16BENoMark, phrase8},
      {"UTF-16BE without mark, Devanagari at character 3", Utf16BE(u"ab\u0915cdefghijkl"),
       kEncodingPlain, Utf16BE(u"ab\u0915cdefghijkl")},
      {"UTF-16BE without mark, U+08FF is still small", Utf16BE(u"ab\u08FFcdefghijkl"),
       kEncodingUtf16BENoMark, "ab\u08FFcdefghijkl"},
      {"UTF-8 with mark loses only the mark", "\xEF\xBB\xBF" + phrase8, kEncodingPlain, phrase8},
      {"plain bytes pass", "plain \x80\xff text, long enough to test", kEncodingPlain,
       "plain \x80\xff text, long enough to test"},
      {"short text", "ab", kEncodingPlain, "ab"},
      {"empty", "", kEncodingPlain, ""},
      {"surrogate pair", "\xFF\xFE" + Utf16LE(u"\U0001F4F1"), kEncodingUtf16LE, "\xF0\x9F\x93\xB1"},
      {"lone surrogate", "\xFF\xFE" + Utf16LE(u"a") + std::string("\x00\xD8", 2), kEncodingUtf16LE,
       "a\xEF\xBF\xBD"},
      {"odd last byte dropped",
       std::string("\xFF\xFE"
                   "a\x00"
                   "b",
                   5),
       kEncodingUtf16LE, "a"},
  };
  for (const Case& c : cases) {
    std::string text = c.bytes;
    EXPECT_EQ(DecodeBOM(&text), c.code) << c.what;
    EXPECT_EQ(text, c.text) << c.what;
  }
}

class Files : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  fltest::TempHome home_;
};

TEST_F(Files, ExistenceTests) {
  const std::string file = Write("a file.txt", "x");
  EXPECT_TRUE(FileExists(file));
  // The quoted form names the same file, because FileExists removes the quotes.
  EXPECT_TRUE(FileExists("\"" + file + "\""));
  // A folder counts as existing for FileExists.
  EXPECT_TRUE(FileExists(home_.path()));
  EXPECT_FALSE(FileExists(file + ".missing"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExistsW_(file));
  EXPECT_FALSE(FileExistsW_(file + ".missing"));
  EXPECT_TRUE(IsDirectory(home_.path()));
  EXPECT_FALSE(IsDirectory(file));
  // Two backslashes are turned down before stat is called.
  EXPECT_FALSE(IsDirectory("\\\\"));
}

TEST_F(Files, ReadWholeFiles) {
  const std::string path = Write("lang.lng", "\xFF\xFE" + Utf16LE(u"[Lang]\r\nName=Deutsch\r\n"));
  int32_t code = -1;
  EXPECT_EQ(GetFileContents(path, true, &code, ""), "[Lang]\r\nName=Deutsch\r\n");
  EXPECT_EQ(code, kEncodingUtf16LE);
  // Without decoding: the 2-byte mark plus 22 characters at 2 bytes each gives 46 bytes, and the
  // code goes back to plain.
  EXPECT_EQ(GetFileContents(path, false, &code, "").size(), 2 + 2 * 22u);
  EXPECT_EQ(code, kEncodingPlain);
  EXPECT_EQ(GetFileContents(path + ".missing", true, &code, ""), "");
  EXPECT_EQ(GetFileContentsW(path, true, ""), "[Lang]\r\nName=Deutsch\r\n");
  // With a search text only blocks that hold it count.
  const std::string plain = Write("plain.txt", "alpha beta");
  EXPECT_EQ(GetFileContentsW(plain, false, "beta"), "alpha beta");
  // No block contains "gamma", so nothing is kept.
  EXPECT_EQ(GetFileContentsW(plain, false, "gamma"), "");
  EXPECT_EQ(ReadFileText(plain, 5, false), "alpha");
  EXPECT_EQ(ReadFileText(plain, 0, false), "alpha beta");
  // A limit past the end of the file simply reads to the end.
  EXPECT_EQ(ReadFileText(plain, 100, false), "alpha beta");
  EXPECT_EQ(ReadFileText(plain + ".missing", 0, false), "");
  const std::string bytes = Write("bytes.bin", std::string("a\0b\xff", 4));
  // NUL and 0xFF bytes survive, and a null encoding pointer is allowed.
  EXPECT_EQ(GetFileContents(bytes, false, nullptr, ""), std::string("a\0b\xff", 4));
}

}  // namespace
}  // namespace common
