/*
 * Tests the registry helpers of common/regedit against a store that lives under a temporary home.
 * The RegEdit fixture gives each test a fresh TempHome, so every test starts from an empty store;
 * WriteKeyPathForms relies on this when it expects no subkey at all under the root. Tests seed raw
 * bytes and value types through platform::registry (SetValue, CreateKey) and check the results
 * through the common helpers. The last test forks two writer processes against the same key and
 * then counts their values from the parent.
 */
#include "common/regedit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/debug.h"
#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

namespace reg = platform::registry;
// The root most tests use; only MoveAndCopyValues also writes under the local-machine root.
constexpr uint32_t kCU = kHkeyCurrentUser;
// This exact text also appears in the error line that FailedWriteIsLogged expects, so a change
// here must be made there too.
constexpr const char* kKey = "Software\\Orvale\\CommServer";

class RegEdit : public ::testing::Test {
 protected:
  fltest::TempHome home_;
};

// Each case stores raw bytes with an explicit type, then reads them back as text. A string loses
// just one trailing NUL ("x\0\0" reads "x\0"). A DWORD is read as a signed little-endian number:
// bytes 01 01 00 00 give 1 + 256 = 257, and four FF bytes give -1. A DWORD of the wrong length, or
// type 11, reads as "".
TEST_F(RegEdit, ReadsEveryTypeAsText) {
  struct Case {
    const char* what;
    uint32_t type;
    std::string stored;
    std::string read;
  } cases[] = {
      {"string", kRegSz, "COM3", "COM3"},
      {"string with its NUL", kRegSz, std::string("COM3\0", 5), "COM3"},
      {"only one NUL dropped", kRegSz, std::string("x\0\0", 3), std::string("x\0", 2)},
      {"expandable stays unexpanded", kRegExpandSz, "%HOME%\\x", "%HOME%\\x"},
      {"multi-string keeps inner NULs", kRegMultiSz, std::string("a\0b\0\0", 5),
       std::string("a\0b\0", 4)},
      {"binary byte for byte", kRegBinary, std::string("\x01\xff\x00\x80", 4),
       std::string("\x01\xff\x00\x80", 4)},
      {"dword all ones", kRegDword, std::string("\xff\xff\xff\xff", 4), "-1"},
      {"dword little-endian", kRegDword, std::string("\x01\x01\x00\x00", 4), "257"},
      {"dword too long", kRegDword, std::string(8, '\x01'), ""},
      {"unsupported type", 11, std::string(8, '\x01'), ""},
  };
  // Every case overwrites the same value "v", so after the loop "v" holds the type-11 case. The -1
  // answer below depends on that order.
  for (const Case& c : cases) {
    ASSERT_EQ(reg::SetValue(kCU, kKey, "v", c.type, c.stored), reg::kSuccess) << c.what;
    EXPECT_EQ(ReadRegValue(kCU, kKey, "v"), c.read) << c.what;
  }
  EXPECT_EQ(ReadRegValue(kCU, kKey, "missing"), "");
  EXPECT_EQ(ReadRegValue(kCU, "Software\\Missing", "v"), "");
  // QueryRegValue must leave its output alone both for a missing value (kNotFound) and for the
  // unsupported type (-1).
  std::string out = "unchanged";
  EXPECT_EQ(QueryRegValue(RegKey{kCU, kKey}, "missing", &out), reg::kNotFound);
  EXPECT_EQ(QueryRegValue(RegKey{kCU, kKey}, "v", &out), -1);
  EXPECT_EQ(out, "unchanged");
}

// The result is true only when the text reads back unchanged. "12.75" stores 12 and "&HFF" stores
// 255, so both answer false. "4294967295" wraps to -1. A DWORD of 0 deletes the value unless
// forced. Empty text also deletes, but it answers true because "" reads back as "".
TEST_F(RegEdit, WriteAnswersWhetherTheValueReadsBack) {
  struct Case {
    const char* what;
    std::string data;
    uint32_t type;
    bool force;
    bool result;
    std::string read;
  } cases[] = {
      {"string", "COM4", kRegSz, false, true, "COM4"},
      {"utf-8 text", "Größe ☎", kRegSz, false, true, "Größe ☎"},
      {"empty text deletes", "", kRegSz, false, true, ""},
      {"number", "1500", kRegDword, false, true, "1500"},
      {"negative number", "-1", kRegDword, false, true, "-1"},
      {"zero deletes", "0", kRegDword, false, false, ""},
      {"zero forced", "0", kRegDword, true, true, "0"},
      {"integer part", "12.75", kRegDword, false, false, "12"},
      {"leading number", "7 days", kRegDword, false, false, "7"},
      {"hex as Basic", "&HFF", kRegDword, false, false, "255"},
      {"unsigned form reads signed", "4294967295", kRegDword, false, false, "-1"},
      {"binary writes nothing", "ab", kRegBinary, false, false, "-1"},
  };
  for (const Case& c : cases) {
    // Resetting the value to "-1" first makes a write that stores nothing visible: the binary case
    // reads "-1".
    ASSERT_TRUE(WriteRegValue(kCU, kKey, "v", "-1", kRegSz)) << c.what;
    EXPECT_EQ(WriteRegValue(kCU, kKey, "v", c.data, c.type, 0, c.force), c.result) << c.what;
    EXPECT_EQ(ReadRegValue(kCU, kKey, "v"), c.read) << c.what;
  }
  // A number beyond 32 bits is an error and leaves the value alone.
  EXPECT_FALSE(WriteRegValue(kCU, kKey, "v", "4294967296", kRegDword));
  // 4294967296 needs 33 bits, so the write fails and the value keeps the "-1" it had after the
  // loop's last case.
  EXPECT_EQ(ReadRegValue(kCU, kKey, "v"), "-1");
}

// An empty path and a lone backslash are both refused, and neither creates a key. A leading
// backslash is dropped, and key and value names match regardless of case. Root 0x80000003 is
// refused.
TEST_F(RegEdit, WriteKeyPathForms) {
  EXPECT_FALSE(WriteRegValue(kCU, "", "v", "x"));
  EXPECT_FALSE(WriteRegValue(kCU, "\\", "v", "x"));
  EXPECT_EQ(EnumRegKey(kCU, "", 0), "-1");  // nothing was created
  EXPECT_TRUE(WriteRegValue(kCU, "\\Software\\Orvale\\Keytap", "Lang", "de"));
  EXPECT_EQ(ReadRegValue(kCU, "software\\orvale\\keytap", "LANG"), "de");
  EXPECT_FALSE(WriteRegValue(0x80000003, "Software", "v", "x"));
}

// Values enumerate in the order they were created (b, a, c), not sorted. Past the last index the
// answer is "-1", but a negative index gives "".
TEST_F(RegEdit, EnumeratorsEndWithMinusOne) {
  for (const char* name : {"b", "a", "c"}) ASSERT_TRUE(WriteRegValue(kCU, kKey, name, "1"));
  ASSERT_TRUE(WriteRegValue(kCU, std::string(kKey) + "\\BT", "x", "1"));
  ASSERT_TRUE(WriteRegValue(kCU, std::string(kKey) + "\\Devices", "x", "1"));
  std::vector<std::string> values;
  values.reserve(10);
  for (int32_t i = 0; i < 10; ++i) values.push_back(EnumRegValue(kCU, kKey, i));
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 4),
            (std::vector<std::string>{"b", "a", "c", "-1"}));
  EXPECT_EQ(EnumRegKey(kCU, kKey, 0), "BT");
  EXPECT_EQ(EnumRegKey(kCU, kKey, 1), "Devices");
  EXPECT_EQ(EnumRegKey(kCU, kKey, 2), "-1");
  EXPECT_EQ(EnumRegKey(kCU, "Software\\Missing", 0), "-1");
  EXPECT_EQ(EnumRegValue(kCU, kKey, -1), "");
}

// DeleteRegValueOrKey answers true for a value that is already gone and for a key it leaves alone.
// With an empty name it keeps a key that has subkeys, and it keeps a path that has no backslash.
// DeleteRegKeyTree removes the parent together with its subkeys, while the key above it stays.
TEST_F(RegEdit, DeleteValuesAndKeys) {
  const std::string parent = std::string(kKey) + "\\Devices";
  ASSERT_TRUE(WriteRegValue(kCU, parent + "\\Phone1", "Model", "K800i"));
  ASSERT_TRUE(WriteRegValue(kCU, parent, "Count", "1"));
  EXPECT_TRUE(DeleteRegValueOrKey(kCU, parent, "Count"));
  EXPECT_FALSE(RegKeyExists(kCU, parent, "Count"));
  EXPECT_TRUE(DeleteRegValueOrKey(kCU, parent, "Count"));  // already gone
  // A key with subkeys stays, and the answer is still true.
  EXPECT_TRUE(DeleteRegValueOrKey(kCU, parent, ""));
  EXPECT_TRUE(RegKeyExists(kCU, parent, ""));
  // A path without "\" deletes nothing.
  EXPECT_TRUE(DeleteRegValueOrKey(kCU, "Software", ""));
  EXPECT_TRUE(RegKeyExists(kCU, "Software", ""));
  EXPECT_TRUE(DeleteRegKeyTree(kCU, parent, ""));
  EXPECT_FALSE(RegKeyExists(kCU, parent, ""));
  EXPECT_TRUE(RegKeyExists(kCU, kKey, ""));
}

// Each of the 150 children is three levels deep, so the tree delete has to handle both width and
// depth. The last index is 150 - 1 = 149.
TEST_F(RegEdit, DeleteTreeTakesWideAndDeepTrees) {
  const std::string root = std::string(kKey) + "\\Tree";
  for (int i = 0; i < 150; ++i) {
    reg::CreateKey(kCU, root + "\\k" + std::to_string(i) + "\\deep\\deeper");
  }
  ASSERT_EQ(GetLastRegKeyIndex(kCU, root), 149);
  EXPECT_TRUE(DeleteRegKeyTree(kCU, root, ""));
  EXPECT_FALSE(RegKeyExists(kCU, root, ""));
}

// The answer is the subkey count minus one, and 0 when there are none, so 0 and 1 subkeys give the
// same answer. Subkey names start at 100, so the count cannot come from the names.
TEST_F(RegEdit, GetLastRegKeyIndex) {
  for (int count : {0, 1, 9, 10, 11, 25}) {
    const std::string key = "Software\\Count" + std::to_string(count);
    for (int i = 0; i < count; ++i) reg::CreateKey(kCU, key + "\\" + std::to_string(100 + i));
    EXPECT_EQ(GetLastRegKeyIndex(kCU, key), count == 0 ? 0 : count - 1) << count << " subkeys";
  }
}

// CopyRegValues can copy across roots and stores every value as a string: the DWORD 7 arrives as
// REG_SZ "7". MoveRegValues stays within one root and removes the source key.
TEST_F(RegEdit, MoveAndCopyValues) {
  const std::string from = "Software\\From";
  ASSERT_TRUE(WriteRegValue(kCU, from, "a", "1"));
  ASSERT_TRUE(WriteRegValue(kCU, from, "n", "7", kRegDword));
  ASSERT_TRUE(WriteRegValue(kCU, from, "b", "2"));
  CopyRegValues(kCU, from, kHkeyLocalMachine, "Software\\Copy");
  EXPECT_EQ(ReadRegValue(kHkeyLocalMachine, "Software\\Copy", "a"), "1");
  EXPECT_EQ(ReadRegValue(kHkeyLocalMachine, "Software\\Copy", "b"), "2");
  reg::Value v;
  ASSERT_EQ(reg::QueryValue(kHkeyLocalMachine, "Software\\Copy", "n", &v), reg::kSuccess);
  EXPECT_EQ(v.type, kRegSz);  // copies are strings
  EXPECT_EQ(v.data, "7");
  MoveRegValues(kCU, from, "Software\\To");
  EXPECT_EQ(ReadRegValue(kCU, "Software\\To", "b"), "2");
  EXPECT_FALSE(RegKeyExists(kCU, from, ""));
}

// Resetting the debug state first keeps earlier tests out of the log. The file value must be set
// before InitDebug, and the state is reset again before the file is read. The expected line is
// RegEditErrorText's text followed by CR LF.
TEST_F(RegEdit, FailedWriteIsLogged) {
  const std::string log = home_.path() + "/debug.log";
  ResetDebugState();
  SetDebugProgramName("ovCommX.exe");
  ASSERT_EQ(reg::SetValue(kCU, "Software\\Kelvane\\Fernlink", "DebugFile", reg::kString, log),
            reg::kSuccess);
  InitDebug();
  EXPECT_FALSE(WriteRegValue(kCU, kKey, "Ignore", "4294967296", kRegDword));
  ResetDebugState();
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("RegEdit error: 80000001: Software\\Orvale\\CommServer Ignore\r\n"),
            std::string::npos)
      << text.str();
}

// The root is written as eight hex digits (kHkeyCurrentUser gives 80000001), then the key, a blank
// and the value name. StripAtNull cuts the text at its first NUL.
TEST(RegEditText, ErrorLineAndStripAtNull) {
  EXPECT_EQ(RegEditErrorText(kHkeyCurrentUser, kKey, "Ignore"),
            "RegEdit error: 80000001: Software\\Orvale\\CommServer Ignore");
  EXPECT_EQ(StripAtNull(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(StripAtNull("abc"), "abc");
}

// Two processes write and read back the same key 10,000 times each, both a
// value of their own per round and one shared value.
TEST_F(RegEdit, TwoProcessesLoseNothing) {
  // Each child exits with 10 when a write of its own value fails, and with 11 when "Shared" reads
  // back anything that does not start with "p0:" or "p1:", such as an empty or mixed value.
  // Otherwise it exits with 0.
  constexpr int kRounds = 10000;
  ASSERT_TRUE(WriteRegValue(kCU, kKey, "Shared", "start"));
  fltest::Program children[2];
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(children[p].Fork([p] {
      const std::string tag = "p" + std::to_string(p);
      for (int i = 0; i < kRounds; ++i) {
        const std::string data = tag + ":" + std::to_string(i);
        if (!WriteRegValue(kCU, kKey, tag + "-" + std::to_string(i), data)) return 10;
        WriteRegValue(kCU, kKey, "Shared", data);
        const std::string shared = ReadRegValue(kCU, kKey, "Shared");
        if (shared.rfind("p0:", 0) != 0 && shared.rfind("p1:", 0) != 0) return 11;
      }
      return 0;
    }));
  }
  for (fltest::Program& child : children) {
    ASSERT_TRUE(child.Wait(120000)) << "a writer did not finish";
    EXPECT_EQ(child.exit_code(), 0) << child.err();
  }
  // The parent closes its store before it counts the values the children wrote.
  reg::CloseStore();
  int found = 0;
  for (int p = 0; p < 2; ++p) {
    const std::string tag = "p" + std::to_string(p);
    for (int i = 0; i < kRounds; ++i) {
      found +=
          ReadRegValue(kCU, kKey, tag + "-" + std::to_string(i)) == tag + ":" + std::to_string(i);
    }
  }
  EXPECT_EQ(found, 2 * kRounds);
  // Exactly the 2 * kRounds values of their own plus "Shared".
  EXPECT_NE(EnumRegValue(kCU, kKey, 2 * kRounds), "-1");
  EXPECT_EQ(EnumRegValue(kCU, kKey, 2 * kRounds + 1), "-1");
}

}  // namespace
}  // namespace common
