/*
 * Checks the ini reader and writer on in-memory text through table cases, then through real files
 * in a temporary home: case-insensitive names, quoting, line endings, file mode, rejected writes,
 * length cutting and UTF-16 input.
 */
#include "common/ini_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/temp_home.h"

namespace common {
namespace {

TEST(IniText, FindValue) {
  // Holds the traps the cases probe: a key above any header, a commented key, duplicate keys
  // differing in case, a padded header, a CRLF line and a second "[lang]" after another section.
  const std::string text =
      "; comment\n"
      "top=outside\n"
      "[Lang]\n"
      "Name = Deutsch  \n"
      "Quoted=\" padded \"\n"
      "Single='x'\n"
      "Empty=\n"
      ";Hidden=1\n"
      "Dup=first\n"
      "dup=second\n"
      "  [ Other ]  \n"
      "Key=1\r\n"
      "[lang]\n"
      "Late=ignored\n";
  // Each row gives section, key, whether it is found and the value; "Late" is not found because
  // the scan stops at "[ Other ]" and never reaches the later "[lang]".
  struct Case {
    const char* section;
    const char* key;
    bool found;
    const char* value;
  } cases[] = {
      {"Lang", "Name", true, "Deutsch"},    {"LANG", "name", true, "Deutsch"},
      {"Lang", "Quoted", true, " padded "}, {"Lang", "Single", true, "x"},
      {"Lang", "Empty", true, ""},          {"Lang", "Hidden", false, ""},
      {"Lang", "Dup", true, "first"},       {"Other", "Key", true, "1"},
      {"Lang", "Late", false, ""},          {"Lang", "top", false, ""},
      {"Missing", "Name", false, ""},
  };
  for (const Case& c : cases) {
    std::string value;
    // Section and key go into the failure message so a failing row can be told apart.
    EXPECT_EQ(FindIniValue(text, c.section, c.key, &value), c.found) << c.section << "/" << c.key;
    if (c.found) {
      EXPECT_EQ(value, c.value) << c.section << "/" << c.key;
    }
  }
}

TEST(IniText, SetValue) {
  // Each row is the input text, section, key and value with the whole expected output; "new
  // section at the end" also shows the blank line added before a new header.
  struct Case {
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    const char* value;
    const char* want;
  } cases[] = {
      {"new file", "", "S", "k", "v", "[S]\nk=v\n"},
      {"replace keeps the rest", "[S]\na=1\nK=2\nc=3\n", "s", "k", "9", "[S]\na=1\nk=9\nc=3\n"},
      {"add after the section's last line", "[S]\na=1\n\n[T]\nb=2\n", "S", "n", "v",
       "[S]\na=1\nn=v\n\n[T]\nb=2\n"},
      {"new section at the end", "[S]\na=1", "T", "b", "2", "[S]\na=1\n\n[T]\nb=2\n"},
      {"CRLF kept", "[S]\r\na=1\r\n", "S", "a", "2", "[S]\r\na=2\r\n"},
      {"empty section at the end", "[S]\n", "S", "a", "1", "[S]\na=1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetIniValue(c.text, c.section, c.key, c.value), c.want) << c.what;
  }
}

class IniFiles : public ::testing::Test {
 protected:
  fltest::TempHome home_;
};

TEST_F(IniFiles, WriteThenRead) {
  const std::string file = home_.path() + "/settings.ini";
  EXPECT_EQ(ReadIni(file, "S", "k", "default"), "default");
  ASSERT_TRUE(WriteIni(file, "S", "k", "v"));
  ASSERT_TRUE(WriteIni(file, "S", "other", "w"));
  // Writing "K" after "k" replaces that line instead of adding a second key, as the read of
  // "s"/"k" shows.
  ASSERT_TRUE(WriteIni(file, "S", "K", "v2"));
  EXPECT_EQ(ReadIni(file, "s", "k", "default"), "v2");
  EXPECT_EQ(ReadIni(file, "S", "other", ""), "w");
  EXPECT_EQ(ReadIni(file, "S", "missing", "default"), "default");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteIni("", "S", "k", "v"));
  EXPECT_FALSE(WriteIni(file, "", "k", "v"));
  EXPECT_FALSE(WriteIni(file, "S", "k", "two\nlines"));
  // Fails because the temporary cannot be created in a missing folder; the final read shows the
  // failed calls left the file as it was.
  EXPECT_FALSE(WriteIni(home_.path() + "/no/such/folder.ini", "S", "k", "v"));
  EXPECT_EQ(ReadIni(file, "S", "k", ""), "v2");
}

TEST_F(IniFiles, LongValuesAndUnicodeFiles) {
  const std::string file = home_.path() + "/long.ini";
  const std::string long_value(10000, 'x');
  ASSERT_TRUE(WriteIni(file, "S", "k", long_value));
  EXPECT_EQ(ReadIni(file, "S", "k", ""), long_value);
  // 70000 characters are written whole but read back cut to kMaxIniValue.
  ASSERT_TRUE(WriteIni(file, "S", "k", std::string(70000, 'y')));
  EXPECT_EQ(ReadIni(file, "S", "k", ""), std::string(kMaxIniValue, 'y'));
  // A language file saved as UTF-16 with a mark.
  const std::string lng = home_.path() + "/de.lng";
  // Each char16_t goes out low byte first after the FF FE mark, giving a little-endian UTF-16
  // file.
  std::string bytes = "\xFF\xFE";
  for (const char16_t c : std::u16string(u"[Texts]\r\n1=Größe\r\n")) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  std::ofstream(lng, std::ios::binary) << bytes;
  EXPECT_EQ(ReadIni(lng, "texts", "1", ""), "Größe");
}

}  // namespace
}  // namespace common
