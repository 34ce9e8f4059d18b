/*
 * Tests GetInfos, LeadingValue and the wide-character helpers. Each VersionInfo test gets a fresh
 * store under a temporary home, whose NT version key is already filled, and the tests overwrite or
 * delete that key before calling GetInfos. HasWideChars is a process-wide value, so the WideChars
 * fixture sets it back to false after each test.
 */
#include "common/windows_misc.h"

#include <gtest/gtest.h>

#include "common/regedit.h"
#include "common/wide_chars.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

constexpr const char* kNtKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr const char* k9xKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

class VersionInfo : public ::testing::Test {
 protected:
  fltest::TempHome home_;
};

// With the store's defaults the NT branch is taken, and the product name is the store's own
// ProductName followed by " (6.3)".
TEST_F(VersionInfo, LinuxTakesTheModernBranches) {
  GetInfos();
  EXPECT_TRUE(IsWindowsNT);
  EXPECT_EQ(WinVersion, "6.3");
  EXPECT_FLOAT_EQ(WinVersionNumber, 6.3f);
  EXPECT_GE(WinVersionNumber, 5.1f);
  EXPECT_EQ(WinServicePack, 0);
  EXPECT_EQ(WinServicePackText, "");
  EXPECT_EQ(WinProductName, ReadRegValue(kHkeyLocalMachine, kNtKey, "ProductName") + " (6.3)");
}

// Writing an empty ProductName deletes the value, so GetInfos falls back to "Windows NT". "Service
// Pack 2" gives the number 2.
TEST_F(VersionInfo, WindowsXpSp2) {
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, kNtKey, "CurrentVersion", "5.1"));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, kNtKey, "ProductName", ""));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, kNtKey, "CSDVersion", "Service Pack 2"));
  GetInfos();
  EXPECT_TRUE(IsWindowsNT);
  EXPECT_EQ(WinVersion, "5.1");
  EXPECT_FLOAT_EQ(WinVersionNumber, 5.1f);
  EXPECT_EQ(WinServicePack, 2);
  EXPECT_EQ(WinServicePackText, "Service Pack 2");
  EXPECT_EQ(WinProductName, "Windows NT (5.1)");
}

// Once the NT key is gone, CurrentVersion reads as "", so the older branch runs. "Windows 98"
// starts with no number and gives 0. SubVersionNumber is kept with its blanks.
TEST_F(VersionInfo, Windows98AndMillennium) {
  ASSERT_TRUE(DeleteRegKeyTree(kHkeyLocalMachine, kNtKey, ""));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "Version", "Windows 98"));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "VersionNumber", "4.10.2222"));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "ProductName", "Microsoft Windows 98"));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "SubVersionNumber", " A "));
  GetInfos();
  EXPECT_FALSE(IsWindowsNT);
  EXPECT_EQ(WinVersion, "Windows 98");
  EXPECT_EQ(WinVersionNumber, 0.0f);
  EXPECT_EQ(WinProductName, "Microsoft Windows 98 (Windows 98)");
  EXPECT_EQ(WinServicePackText, " A ");
  // "Windows Millennium Edition" matches "millennium" once lowered, so WinVersion becomes
  // VersionNumber and the number is 4.9.
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "Version", "Windows Millennium Edition"));
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, k9xKey, "VersionNumber", "4.90.3000"));
  GetInfos();
  EXPECT_EQ(WinVersion, "4.90.3000");
  EXPECT_FLOAT_EQ(WinVersionNumber, 4.9f);
}

TEST(VersionText, LeadingValue) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"5.1", 5.1},      {" 6.3", 6.3}, {"4.10.2222", 4.1}, {"-2x", -2},
               {"Windows 98", 0}, {"", 0},       {".5", 0.5},        {"+", 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(LeadingValue(c.text), c.value) << c.text;
}

class WideChars : public ::testing::Test {
 protected:
  void TearDown() override { HasWideChars = false; }
};

// On UTF-8 the 128 bytes 128 to 255 do not survive the ANSI way, while no byte is lost the wide
// way, so wide mode wins.
TEST_F(WideChars, DetectionOnUtf8ChoosesWide) {
  EXPECT_EQ(CountAnsiLosses(), 128);  // the bytes 128 to 255 are no UTF-8 characters
  EXPECT_EQ(CountWideLosses(), 0);
  DetectWideChars();
  EXPECT_TRUE(HasWideChars);
}

TEST_F(WideChars, EveryByteRoundTripsInBothModes) {
  for (bool wide : {false, true}) {
    HasWideChars = wide;
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(CharCode(CharFromCode(b)), b) << "byte " << b << " wide " << wide;
    }
  }
}

TEST_F(WideChars, Codes) {
  HasWideChars = true;
  EXPECT_EQ(CharFromCode(0xE9), "é");
  EXPECT_EQ(CharCode("é and more"), 0xE9);
  EXPECT_EQ(CharCode("€"), 0x20AC);
  // 0xD800 + ((0x1F4F1 - 0x10000) >> 10) = 0xD800 + 0x3D = 0xD83D.
  EXPECT_EQ(CharCode("\xF0\x9F\x93\xB1"), 0xD83D);  // high surrogate of U+1F4F1
  EXPECT_EQ(CharCode(""), 0);
  // A lone 0xFF byte is no valid UTF-8, so it decodes to U+FFFD.
  EXPECT_EQ(CharCode("\xff"), 0xFFFD);
  HasWideChars = false;
  EXPECT_EQ(CharCode("é"), 0xC3);  // the first byte
  // ANSI mode keeps only the low eight bits: 0x1E9 becomes the byte 0xE9.
  EXPECT_EQ(CharFromCode(0x1E9), "\xE9");
}

}  // namespace
}  // namespace common
