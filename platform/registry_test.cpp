/*
 * Exercises the public registry calls against a per-test home: value types and raw bytes, case
 * folding of paths and names, enumeration order, error codes, the seeded version keys, file modes,
 * failure messages, processes that race to create the store, and writers killed mid-write. Most
 * tests run through the store of this process, calling CloseStore where the next call must reopen
 * the file and see what is on disk. The last tests check FoldCase, SplitPath and the reading of
 * os-release text on their own, with no store.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "platform/registry_path.h"
#include "platform/session.h"
#include "tests/support/program.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"

namespace platform::registry {
namespace {

constexpr const char* kKey = "Software\\Orvale\\CommServer";

// Any failed query, not only a missing value, comes back as "<missing>", so tests compare plain
// strings.
std::string ValueData(Hive hive, const std::string& path, const std::string& name) {
  Value v;
  return QueryValue(hive, path, name, &v) == kSuccess ? v.data : "<missing>";
}

// Walks indexes from 0 and stops at the first result other than kSuccess, so an error partway
// looks like the end of the list.
std::vector<std::string> Subkeys(Hive hive, const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; EnumKey(hive, path, i, &name) == kSuccess; ++i) names.push_back(name);
  return names;
}

std::vector<std::string> ValueNames(Hive hive, const std::string& path) {
  std::vector<std::string> names;
  std::string name;
  for (uint32_t i = 0; EnumValue(hive, path, i, &name) == kSuccess; ++i) names.push_back(name);
  return names;
}

// Keeps only the permission bits, so 0600 matches whatever the file type bits are; -1 when stat
// fails.
int ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class RegistryStore : public ::testing::Test {
 protected:
  fltest::TempHome home_;
};

// Lengths are passed to the std::string constructors, so the embedded NULs (0x00 in binary, the
// separators and double NUL ending multi) are stored and must come back byte for byte.
TEST_F(RegistryStore, ValuesKeepTypeAndBytes) {
  const std::string binary("\x00\x01\xff\x7f", 4);
  const std::string multi("one\0two\0\0", 9);
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "Bin", kBinary, binary), kSuccess);
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "Multi", kMultiString, multi), kSuccess);
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "Dword", kDword, std::string("\xff\xff\xff\xff", 4)),
            kSuccess);
  // The empty name is a value of its own, readable like any other.
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "", kString, "default"), kSuccess);
  Value v;
  ASSERT_EQ(QueryValue(kCurrentUser, kKey, "Bin", &v), kSuccess);
  EXPECT_EQ(v.type, kBinary);
  EXPECT_EQ(v.data, binary);
  ASSERT_EQ(QueryValue(kCurrentUser, kKey, "Multi", &v), kSuccess);
  EXPECT_EQ(v.type, kMultiString);
  EXPECT_EQ(v.data, multi);
  EXPECT_EQ(ValueData(kCurrentUser, kKey, ""), "default");
  // The two hives are separate trees.
  EXPECT_EQ(QueryValue(kLocalMachine, kKey, "Bin", &v), kNotFound);
}

TEST_F(RegistryStore, PathsAndNamesIgnoreCaseAndStraySeparators) {
  // The key is written in one spelling and looked up below in four others: all lower case, a
  // leading backslash, all upper case with a trailing backslash, and a doubled separator. Each
  // must reach the same value.
  ASSERT_EQ(SetValue(kCurrentUser, "Software\\Orvale\\CommServer", "hWndMain", kString, "42"),
            kSuccess);
  for (const char* path : {"software\\orvale\\commserver", "\\Software\\Orvale\\CommServer",
                           "SOFTWARE\\ORVALE\\COMMSERVER\\", "Software\\\\Orvale\\CommServer"}) {
    EXPECT_EQ(ValueData(kCurrentUser, path, "HWNDMAIN"), "42") << path;
  }
  // Non-ASCII capitals fold too.
  ASSERT_EQ(SetValue(kCurrentUser, "Software\\Ärger", "Größe", kString, "x"), kSuccess);
  EXPECT_EQ(ValueData(kCurrentUser, "software\\ärger", "GRößE"), "x");
  // Enumeration shows the spelling of the first write.
  EXPECT_EQ(Subkeys(kCurrentUser, "software\\orvale"), std::vector<std::string>{"CommServer"});
  // Writing with another case replaces the value but keeps the first spelling, so the list still
  // shows "hWndMain".
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "HWNDMAIN", kString, "43"), kSuccess);
  EXPECT_EQ(ValueNames(kCurrentUser, kKey), std::vector<std::string>{"hWndMain"});
}

TEST_F(RegistryStore, SubkeysSortedValuesInCreationOrder) {
  // Sorting is by folded name. Plain byte order would give Alpha, Gamma, beta, zeta, because
  // capitals come before small letters; folded, the order is Alpha, beta, Gamma, zeta.
  for (const char* name : {"zeta", "Alpha", "beta", "Gamma"}) {
    ASSERT_EQ(CreateKey(kCurrentUser, std::string(kKey) + "\\" + name), kSuccess);
  }
  EXPECT_EQ(Subkeys(kCurrentUser, kKey),
            (std::vector<std::string>{"Alpha", "beta", "Gamma", "zeta"}));
  for (const char* name : {"c", "a", "b"}) {
    ASSERT_EQ(SetValue(kCurrentUser, kKey, name, kString, "1"), kSuccess);
  }
  // Replacing keeps the place; a deleted and re-made value goes to the end.
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "A", kDword, std::string(4, '\0')), kSuccess);
  EXPECT_EQ(ValueNames(kCurrentUser, kKey), (std::vector<std::string>{"c", "a", "b"}));
  ASSERT_EQ(DeleteValue(kCurrentUser, kKey, "c"), kSuccess);
  ASSERT_EQ(SetValue(kCurrentUser, kKey, "c", kString, "2"), kSuccess);
  EXPECT_EQ(ValueNames(kCurrentUser, kKey), (std::vector<std::string>{"a", "b", "c"}));
  std::string name;
  // Three values, so index 3 is one past the end. Four subkeys, so index 4 is. A missing key gives
  // kNotFound instead.
  EXPECT_EQ(EnumValue(kCurrentUser, kKey, 3, &name), kNoMoreItems);
  EXPECT_EQ(EnumKey(kCurrentUser, kKey, 4, &name), kNoMoreItems);
  EXPECT_EQ(EnumKey(kCurrentUser, "Software\\Missing", 0, &name), kNotFound);
}

TEST_F(RegistryStore, ErrorCodes) {
  Value v;
  std::string name;
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  };
  ASSERT_EQ(CreateKey(kCurrentUser, "Software\\Parent\\Child"), kSuccess);
  // Every call runs while the array is built, in this order. The refused delete of Software\Parent
  // comes first, and the check below shows it left the key in place.
  const Case cases[] = {
      {"missing key", QueryValue(kCurrentUser, "Software\\Nope", "x", &v), kNotFound},
      {"missing value", QueryValue(kCurrentUser, "Software\\Parent", "x", &v), kNotFound},
      {"bad hive", QueryValue(0x80000000, "Software", "x", &v), kInvalidParam},
      {"bad hive write", SetValue(0x80000003, "Software", "x", kString, "1"), kInvalidParam},
      {"key part too long", CreateKey(kCurrentUser, std::string(256, 'k')), kInvalidParam},
      {"value name with NUL",
       SetValue(kCurrentUser, "Software", std::string("a\0b", 3), kString, ""), kInvalidParam},
      {"delete key with subkeys", DeleteKey(kCurrentUser, "Software\\Parent"), kAccessDenied},
      {"delete hive root", DeleteKey(kCurrentUser, ""), kAccessDenied},
      {"delete missing key", DeleteKey(kCurrentUser, "Software\\Nope"), kNotFound},
      {"delete missing value", DeleteValue(kCurrentUser, "Software\\Parent", "x"), kNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_TRUE(KeyExists(kCurrentUser, "Software\\Parent"));
  ASSERT_EQ(SetValue(kCurrentUser, "Software\\Parent\\Child", "v", kString, "1"), kSuccess);
  EXPECT_EQ(DeleteKey(kCurrentUser, "Software\\Parent\\Child"), kSuccess);
  EXPECT_FALSE(KeyExists(kCurrentUser, "Software\\Parent\\Child"));
  // With its only subkey gone, Parent can be deleted, along with its values.
  EXPECT_EQ(DeleteKey(kCurrentUser, "Software\\Parent"), kSuccess);
  // A key made again starts without the old values.
  ASSERT_EQ(CreateKey(kCurrentUser, "Software\\Parent\\Child"), kSuccess);
  EXPECT_EQ(QueryValue(kCurrentUser, "Software\\Parent\\Child", "v", &v), kNotFound);
}

TEST_F(RegistryStore, NewStoreHoldsTheVersionKeys) {
  // A new store is seeded with these values before the first read; CurrentVersion reads "6.3".
  EXPECT_EQ(ValueData(kLocalMachine, os_version::kVersionKey, "CurrentVersion"), "6.3");
  EXPECT_NE(ValueData(kLocalMachine, os_version::kVersionKey, "ProductName"), "<missing>");
  // Seeded once: a later change stays.
  ASSERT_EQ(SetValue(kLocalMachine, os_version::kVersionKey, "CurrentVersion", kString, "5.1"),
            kSuccess);
  // Reopening must not seed again, or the changed "5.1" would be overwritten.
  CloseStore();
  EXPECT_EQ(ValueData(kLocalMachine, os_version::kVersionKey, "CurrentVersion"), "5.1");
}

TEST_F(RegistryStore, FilesArePrivateWhateverTheUmask) {
  {
    // With umask 0, files made with default modes would be readable and writable by all. The store
    // is created inside this scope, and its files must still be private.
    const fltest::ScopedUmask no_mask(0);
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kSuccess);
  }
  EXPECT_EQ(ModeOf(StorePath()), 0600);
  EXPECT_EQ(ModeOf(StorePath() + "-wal"), 0600);
  EXPECT_EQ(ModeOf(StorePath() + "-shm"), 0600);
  EXPECT_EQ(ModeOf(ConfigDir()), 0700);
}

TEST_F(RegistryStore, BrokenStoreFailsWithOneClearMessage) {
  CloseStore();
  { std::ofstream(StorePath(), std::ios::trunc) << std::string(8192, 'x'); }
  Value v;
  testing::internal::CaptureStderr();
  EXPECT_EQ(QueryValue(kCurrentUser, kKey, "x", &v), kStoreFailed);
  EXPECT_EQ(SetValue(kCurrentUser, kKey, "x", kString, "1"), kStoreFailed);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(StorePath()), std::string::npos) << err;
  EXPECT_NE(err.find("not a database"), std::string::npos) << err;
  // Both calls fail on the same cause. The first newline is the last character, so the repeated
  // message was printed only once.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line expected: " << err;
}

TEST_F(RegistryStore, UnusableFolderFailsWithMessage) {
  // A plain file where the session folder should be stops root as well.
  const std::string blocker = home_.path() + "/blocker";
  { std::ofstream(blocker) << "x"; }
  // FERNLINK_HOME now points at a regular file. ResetSessionForTests and CloseStore make the next
  // call derive the folder again from it.
  setenv("FERNLINK_HOME", blocker.c_str(), 1);
  ResetSessionForTests();
  CloseStore();
  Value v;
  testing::internal::CaptureStderr();
  EXPECT_EQ(QueryValue(kCurrentUser, kKey, "x", &v), kStoreFailed);
  const std::string err = testing::internal::GetCapturedStderr();
  // The message names the folder it tried, blocker + "/config", and the system's text for ENOTDIR.
  EXPECT_NE(err.find(blocker + "/config"), std::string::npos) << err;
  EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
}

// Several processes meet a store that does not exist yet: one creates it,
// the others wait for it, and every write lands.
TEST_F(RegistryStore, FirstOpenRace) {
  CloseStore();
  constexpr int kChildren = 4;
  fltest::Program children[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    // Each child writes 20 names that no other child uses, so 4 × 20 = 80 distinct values must
    // exist at the end if every write landed.
    ASSERT_TRUE(children[c].Fork([c] {
      for (int i = 0; i < 20; ++i) {
        const std::string name = "c" + std::to_string(c) + "-" + std::to_string(i);
        if (SetValue(kCurrentUser, kKey, name, kString, name) != kSuccess) return 1;
      }
      return 0;
    }));
  }
  for (fltest::Program& child : children) {
    ASSERT_TRUE(child.Wait());
    EXPECT_EQ(child.exit_code(), 0) << child.err();
  }
  EXPECT_EQ(ValueNames(kCurrentUser, kKey).size(), kChildren * 20u);
  EXPECT_EQ(ValueData(kLocalMachine, os_version::kVersionKey, "CurrentVersion"), "6.3");
  // The version keys were written once, not once per process.
  EXPECT_EQ(ValueNames(kLocalMachine, os_version::kVersionKey).size(), 2u);
}

// A child writes in a tight loop and is killed at a moment that moves from
// round to round; every value that made it must read back whole, and the
// store must take writes.
TEST_F(RegistryStore, KilledWriterLeavesAReadableStore) {
  ASSERT_EQ(CreateKey(kCurrentUser, kKey), kSuccess);
  for (int round = 0; round < 5; ++round) {
    fltest::Program writer;
    // The writer loops until it is killed or a write fails; exit codes 3 and 4 tell a failed write
    // from a failed print.
    ASSERT_TRUE(writer.Fork([round] {
      for (int i = 0;; ++i) {
        const std::string name = "r" + std::to_string(round) + "-" + std::to_string(i);
        if (SetValue(kCurrentUser, kKey, name, kBinary, std::string(200, char('a' + i % 26))) !=
            kSuccess) {
          return 3;
        }
        // Printed only after write i = 20 has returned, so at least 21 of this round's values are
        // committed before the kill.
        if (i == 20 && (std::fputs("written\n", stdout) < 0 || std::fflush(stdout) != 0)) {
          return 4;
        }
      }
    }));
    ASSERT_TRUE(writer.WaitForOutput("written\n")) << writer.err();
    // Not a wait for anything: the kill falls at a different point of the
    // write each round.
    usleep(static_cast<useconds_t>(1000 + round * 3000));
    writer.Kill();
    // SIGKILL shows the writer was stopped by the test, not by a failed write of its own.
    ASSERT_EQ(writer.term_signal(), SIGKILL) << "writer failed with " << writer.exit_code();

    // Reopens so the reads below come from what the killed writer left on disk.
    CloseStore();
    const std::vector<std::string> names = ValueNames(kCurrentUser, kKey);
    ASSERT_GT(names.size(), 20u);
    // Values from earlier rounds are checked too. The index after '-' gives the expected data: for
    // example "r2-27" must hold 200 bytes of 'a' + 27 % 26, that is 'b'.
    for (const std::string& name : names) {
      if (name == "after") continue;
      Value v;
      ASSERT_EQ(QueryValue(kCurrentUser, kKey, name, &v), kSuccess) << name;
      const int i = std::stoi(name.substr(name.find('-') + 1));
      EXPECT_EQ(v.data, std::string(200, char('a' + i % 26))) << name;
    }
    // The store must still take writes after every kill; "after" is skipped above because its data
    // is "ok".
    ASSERT_EQ(SetValue(kCurrentUser, kKey, "after", kString, "ok"), kSuccess);
  }
}

TEST(RegistryPath, FoldAndSplit) {
  struct Case {
    const char* in;
    const char* folded;
  } cases[] = {
      {"Software\\ORVALE", "software\\orvale"},
      {"ÄÖÜ ÀÞ ×", "äöü àþ ×"},
      {"ĀŁŽ", "āłž"},
      {"ΣΑΒ", "σαβ"},
      {"ЖЁЯ", "жёя"},
      {"\xc3", "\xc3"},          // cut sequence passes unchanged
      {"\xc0\x81", "\xc0\x81"},  // overlong form is not decoded
  };
  for (const Case& c : cases) EXPECT_EQ(FoldCase(c.in), c.folded) << c.in;
  // Empty parts from leading, doubled or trailing separators are dropped, so "\a\\b\" gives just a
  // and b.
  EXPECT_EQ(SplitPath("\\a\\\\b\\"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(SplitPath("").empty());
}

TEST(OsVersion, ProductNameFromOsRelease) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single'\r\n", "Single"},
      {"PRETTY_NAME=Bare\n", "Bare"},
      {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
      {"NAME=x\n", "Linux"},
      {"", "Linux"},
  };
  for (const Case& c : cases) EXPECT_EQ(os_version::ProductNameFromOsRelease(c.text), c.name);
}

}  // namespace
}  // namespace platform::registry
