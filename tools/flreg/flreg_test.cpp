/*
 * Covers flreg's parsing and formatting: key-name forms, command lines, DATA conversion, the
 * export format's round trip, and parse errors that name their line. FlregRun runs parsed
 * arguments through Run in a temporary home and keeps both output streams. The last test drives
 * the built program: add, export, delete, import, then export again for comparison. Most tests are
 * tables of inputs with expected results, checked in a loop.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tools/flreg/cli.h"
#include "tools/flreg/reg_file.h"

namespace flreg {
namespace {

namespace reg = platform::registry;

// Hive names may be short or long in any case, a trailing backslash is dropped and a bare hive has
// an empty path. Other hives, a missing hive and empty text are refused.
TEST(FlregKeyName, Forms) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t hive;
    const char* path;
  } cases[] = {
      {"HKCU\\Software\\Orvale\\CommServer", true, reg::kCurrentUser,
       "Software\\Orvale\\CommServer"},
      {"hkey_current_user\\Software", true, reg::kCurrentUser, "Software"},
      {"HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM\\", true, reg::kLocalMachine,
       "HARDWARE\\DEVICEMAP\\SERIALCOMM"},
      {"HKEY_LOCAL_MACHINE", true, reg::kLocalMachine, ""},
      {"HKCR\\x", false, 0, ""},
      {"Software\\Orvale", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const Case& c : cases) {
    KeyName key;
    ASSERT_EQ(ParseKeyName(c.text, &key), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(key.hive, c.hive) << c.text;
    EXPECT_EQ(key.path, c.path) << c.text;
  }
}

// Success checks only the verb, and failure only that a message was given. --help after a complete
// query still gives help.
TEST(FlregArgs, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    Command::Verb verb;
  } cases[] = {
      {{"--help"}, true, Command::kHelp},
      {{"query", "HKCU\\Software", "--help"}, true, Command::kHelp},
      {{"query", "HKCU\\Software"}, true, Command::kQuery},
      {{"query", "HKCU\\Software", "v"}, true, Command::kQuery},
      {{"add", "HKCU\\Software\\X"}, true, Command::kAdd},
      {{"add", "HKCU\\Software\\X", "v", "1", "--type", "4"}, true, Command::kAdd},
      {{"add", "--type=REG_BINARY", "HKCU\\X", "v", "01,ff"}, true, Command::kAdd},
      {{"delete", "HKLM\\X"}, true, Command::kDelete},
      {{"export", "HKLM\\X"}, true, Command::kExport},
      {{"import", "file.txt"}, true, Command::kImport},
      {{}, false, Command::kHelp},
      {{"frobnicate"}, false, Command::kHelp},
      {{"query"}, false, Command::kHelp},
      {{"query", "Software\\X"}, false, Command::kHelp},
      {{"add", "HKCU\\X", "v"}, false, Command::kHelp},
      {{"add", "HKCU\\X", "v", "1", "--type"}, false, Command::kHelp},
      {{"add", "HKCU\\X", "v", "1", "--type", "bogus"}, false, Command::kHelp},
      {{"add", "HKCU\\X", "v", "12x", "--type", "4"}, false, Command::kHelp},
      {{"query", "HKCU\\X", "v", "--type", "4"}, false, Command::kHelp},
      {{"query", "HKCU\\X", "--verbose"}, false, Command::kHelp},
      {{"delete", "HKCU"}, false, Command::kHelp},
      {{"export", "HKCU\\X", "extra"}, false, Command::kHelp},
  };
  for (const Case& c : cases) {
    Command command;
    std::string error;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(ParseArgs(c.args, &command, &error), c.ok) << joined << error;
    if (c.ok) {
      EXPECT_EQ(command.verb, c.verb) << joined;
    } else {
      EXPECT_FALSE(error.empty()) << joined;
    }
  }
}

// DWORDs are little-endian: 1500 is 0x5dc, giving dc 05 00 00. -1 and 4294967295 give the same
// four bytes, and one past either bound fails.
TEST(FlregArgs, DataForType) {
  struct Case {
    uint32_t type;
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {1, "COM3", true, "COM3"},
      {2, "%HOME%", true, "%HOME%"},
      {4, "1500", true, std::string("\xdc\x05\x00\x00", 4)},
      {4, "-1", true, std::string("\xff\xff\xff\xff", 4)},
      {4, "4294967295", true, std::string("\xff\xff\xff\xff", 4)},
      {4, "0x10", true, std::string("\x10\x00\x00\x00", 4)},
      {4, "4294967296", false, ""},
      {4, "-2147483649", false, ""},
      {4, "", false, ""},
      {7, "one\\0two", true, std::string("one\0two\0\0", 9)},
      {3, "01,ff, 00", true, std::string("\x01\xff\x00", 3)},
      {3, "01ff", true, std::string("\x01\xff", 2)},
      {3, "", true, ""},
      {3, "1", false, ""},
      {11, "zz", false, ""},
  };
  for (const Case& c : cases) {
    std::string bytes;
    std::string error;
    EXPECT_EQ(DataForType(c.type, c.text, &bytes, &error), c.ok) << c.type << " " << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.type << " " << c.text;
    }
  }
}

// FormatFile then ParseFile must return every section and value in order. The inputs include all
// 256 byte values as binary and as text, names with quotes and backslashes, a short DWORD, a type
// with no name, a key path holding % and a control byte, and a value at a hive root.
TEST(FlregFile, EveryValueRoundTrips) {
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes.push_back(static_cast<char>(b));
  const std::vector<RegSection> sections = {
      {{reg::kCurrentUser, "Software\\Orvale\\CommServer"},
       {{"hWndMain", reg::kString, "12345"},
        {"", reg::kString, "default"},
        {"Quote \"and\" \\slash", reg::kExpandString, "%HOME%\\bin"},
        {"Count", reg::kDword, std::string("\xdc\x05\x00\x00", 4)},
        {"ShortDword", reg::kDword, "\x01"},
        {"Blob", reg::kBinary, all_bytes},
        {"Empty", reg::kBinary, ""},
        {"Names", reg::kMultiString, std::string("one\0two\0\0", 9)},
        {"Text bytes", reg::kString, all_bytes},
        {"Ünïcode ☎", reg::kString, "Größe ☎ \xf0\x9f\x93\xb1"},
        {"Odd", 11, "\x01\x02"}}},
      {{reg::kLocalMachine, "HARDWARE\\100% sure\x01\\x"}, {}},
      {{reg::kLocalMachine, ""}, {{"root", reg::kString, "r"}}},
  };
  const std::string text = FormatFile(sections);
  std::vector<ImportStep> steps;
  std::string error;
  ASSERT_TRUE(ParseFile(text, &steps, &error)) << error << "\n" << text;
  std::vector<RegSection> back;
  // A create-key step starts a section and each set-value joins the latest one; no other kind
  // should appear, since nothing formatted here is a deletion.
  for (const ImportStep& step : steps) {
    if (step.kind == ImportStep::kCreateKey) {
      back.push_back({step.key, {}});
    } else {
      ASSERT_EQ(step.kind, ImportStep::kSetValue);
      ASSERT_FALSE(back.empty()) << "a value before any key";
      back.back().values.push_back(step.value);
    }
  }
  ASSERT_EQ(back.size(), sections.size());
  for (size_t s = 0; s < sections.size(); ++s) {
    EXPECT_EQ(back[s].key.hive, sections[s].key.hive);
    EXPECT_EQ(back[s].key.path, sections[s].key.path);
    ASSERT_EQ(back[s].values.size(), sections[s].values.size());
    for (size_t v = 0; v < sections[s].values.size(); ++v) {
      EXPECT_EQ(back[s].values[v].name, sections[s].values[v].name);
      EXPECT_EQ(back[s].values[v].type, sections[s].values[v].type) << sections[s].values[v].name;
      EXPECT_EQ(back[s].values[v].data, sections[s].values[v].data) << sections[s].values[v].name;
    }
  }
  // Readable where it can be.
  EXPECT_NE(text.find("\"hWndMain\"=sz:\"12345\""), std::string::npos) << text;
  // 1500 is written as eight hex digits, 000005dc.
  EXPECT_NE(text.find("\"Count\"=dword:000005dc"), std::string::npos) << text;
  // In key paths '%' becomes %25 and the 0x01 byte becomes %01, so the header stays on one line.
  EXPECT_NE(text.find("[HKLM\\HARDWARE\\100%25 sure%01\\x]"), std::string::npos) << text;
}

TEST(FlregFile, ParseErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"\"v\"=sz:\"x\"\n", "line 1: a value needs a [HKCU\\...] header before it"},
      {"[HKCU\\X]\n\"v\"=sz:\"x\n", "line 2: unterminated quoted text"},
      {"[HKCU\\X]\n\"v\"=sz:\"\\q\"\n", "line 2: unknown escape \\q"},
      {"[HKCU\\X]\n\"v\"=sz:\"\\x4\"\n", "line 2: \\x needs two hex digits"},
      {"[HKCU\\X]\n\"v\"=dword:123456789\n", "line 2: dword needs one to eight hex digits"},
      {"[HKCU\\X]\n\"v\"=hex:0g\n", "line 2: expected a byte as two hex digits"},
      {"[HKCU\\X]\n\"v\"=hex:01 02\n", "line 2: expected ',' between bytes"},
      {"[HKCU\\X]\n\"v\"=hex(x):01\n", "line 2: hex(N): needs a type number"},
      {"[HKCU\\X]\n\"v\"=hex(4294967296):01\n", "line 2: hex(N): needs a type number"},
      {"[HKCU\\X]\n\"v\"=int:1\n",
       "line 2: unknown value type (sz, expand, multi, dword, hex, hex(N) or -)"},
      {"[HKCU\\X]\n\"v\" \"w\"\n", "line 2: expected '=' after the value name"},
      {"[HKCU\\X]\n\"v\"=\"x\" y\n", "line 2: unexpected text after the value"},
      {"\n\n[HKXX\\X]\n", "line 3: unknown hive in \"HKXX\\X\" (use HKCU or HKLM)"},
      {"[HKCU\\X\n", "line 1: a section header ends with ']'"},
      {"[HKCU\\%4]\n", "line 1: '%' must be followed by two hex digits"},
      {"[-HKCU]\n", "line 1: a whole hive cannot be deleted"},
      {"[-HKCU\\X]\n\"v\"=\"x\"\n", "line 2: a value needs a [HKCU\\...] header before it"},
  };
  for (const Case& c : cases) {
    std::vector<ImportStep> steps;
    std::string error;
    EXPECT_FALSE(ParseFile(c.text, &steps, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(steps.empty());
  }
}

// Accepts a UTF-8 byte order mark, CR LF endings, ';' and '#' comments, spaces around '=', '@' for
// the default value, the long hive name and "=-" deletions.
TEST(FlregFile, AcceptsCommentsShorthandAndDeletions) {
  const std::string text =
      "\xEF\xBB\xBF"
      "Fernlink Registry 1\r\n"
      "; a comment\r\n"
      "# another\r\n"
      "[-HKCU\\Software\\Old]\r\n"
      "[HKEY_CURRENT_USER\\Software\\New]\r\n"
      "  \"a\" = \"text\"  \r\n"
      "@=dword:1f\r\n"
      "\"gone\"=-\r\n";
  std::vector<ImportStep> steps;
  std::string error;
  ASSERT_TRUE(ParseFile(text, &steps, &error)) << error;
  // The header and comments yield no steps: delete tree, create key, set a, set the default,
  // delete gone.
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[0].kind, ImportStep::kDeleteTree);
  EXPECT_EQ(steps[1].kind, ImportStep::kCreateKey);
  EXPECT_EQ(steps[2].value.data, "text");
  EXPECT_EQ(steps[3].value.name, "");
  // dword:1f is stored as four little-endian bytes.
  EXPECT_EQ(steps[3].value.data, std::string("\x1f\0\0\0", 4));
  EXPECT_EQ(steps[4].kind, ImportStep::kDeleteValue);
}

// RunArgs returns status 2 for a bad command line without calling Run, as the program would.
class FlregRun : public ::testing::Test {
 protected:
  int RunArgs(const std::vector<std::string>& args) {
    out_.str("");
    err_.str("");
    Command command;
    std::string error;
    if (!ParseArgs(args, &command, &error)) return kExitUsage;
    return flreg::Run(command, out_, err_);
  }
  fltest::TempHome home_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(FlregRun, AddQueryDelete) {
  const std::string key = "HKCU\\Software\\Orvale\\CommServer";
  ASSERT_EQ(RunArgs({"add", key, "Debug", "1"}), kExitOk);
  ASSERT_EQ(RunArgs({"add", key, "Baud", "115200", "--type", "4"}), kExitOk);
  ASSERT_EQ(RunArgs({"add", key + "\\BT"}), kExitOk);
  // "debug" finds the value set as "Debug", so value names match regardless of case.
  ASSERT_EQ(RunArgs({"query", key, "debug"}), kExitOk);
  EXPECT_EQ(out_.str(), "1\n");
  ASSERT_EQ(RunArgs({"query", key}), kExitOk);
  // Values appear in the order they were set, then a blank line, then each subkey as a full key
  // name.
  EXPECT_EQ(out_.str(), key + "\n    Debug    REG_SZ    1\n    Baud    REG_DWORD    115200\n\n" +
                            key + "\\BT\n");
  EXPECT_EQ(RunArgs({"query", key, "Missing"}), kExitFailed);
  EXPECT_EQ(err_.str(), "flreg: value \"Missing\" not found in " + key + "\n");
  EXPECT_EQ(RunArgs({"query", "HKCU\\Nope", "x"}), kExitFailed);
  EXPECT_EQ(err_.str(), "flreg: key HKCU\\Nope not found\n");
  ASSERT_EQ(RunArgs({"delete", key, "Debug"}), kExitOk);
  // A second delete of the same value fails with status 1.
  EXPECT_EQ(RunArgs({"delete", key, "Debug"}), kExitFailed);
  // Deleting removes the key's whole tree but leaves its parent.
  ASSERT_EQ(RunArgs({"delete", "HKCU\\Software\\Orvale"}), kExitOk);
  EXPECT_FALSE(reg::KeyExists(reg::kCurrentUser, "Software\\Orvale"));
  EXPECT_TRUE(reg::KeyExists(reg::kCurrentUser, "Software"));
  EXPECT_EQ(RunArgs({"delete", "HKCU\\Software\\Orvale"}), kExitFailed);
}

// The real program, in its own FERNLINK_HOME: export, wipe, import, and
// the tree comes back the same.
TEST_F(FlregRun, ProgramExportImportRoundTrip) {
  const std::string flreg = fltest::BinDir() + "/flreg";
  // Runs flreg with `args`; *output gets what it wrote on both streams.
  auto run = [&](std::vector<std::string> args, std::string* output) {
    // The program path goes first, as argv[0].
    args.insert(args.begin(), flreg);
    const fltest::ProgramResult r = fltest::RunProgram(args);
    *output = r.out + r.err;
    return r.exit_code;
  };
  std::string out;
  ASSERT_EQ(run({"add", "HKCU\\Software\\Orvale\\Keytap", "Lang", "de"}, &out), 0) << out;
  ASSERT_EQ(run({"add", "HKCU\\Software\\Orvale\\Keytap\\Macros", "M1", "one\\0two", "--type", "7"},
                &out),
            0)
      << out;
  ASSERT_EQ(run({"add", "HKCU\\Software\\Orvale\\Keytap", "Blob", "00,ff,0a", "--type", "3"}, &out),
            0)
      << out;
  std::string exported;
  ASSERT_EQ(run({"export", "HKCU\\Software\\Orvale"}, &exported), 0) << exported;
  const std::string file = home_.path() + "/export.txt";
  std::ofstream(file) << exported;
  ASSERT_EQ(run({"delete", "HKCU\\Software\\Orvale"}, &out), 0) << out;
  // Status 1 here shows the delete really removed the tree before the import.
  ASSERT_EQ(run({"query", "HKCU\\Software\\Orvale\\Keytap", "Lang"}, &out), 1);
  ASSERT_EQ(run({"import", file}, &out), 0) << out;
  std::string again;
  ASSERT_EQ(run({"export", "HKCU\\Software\\Orvale"}, &again), 0);
  // The export after import must match the first one byte for byte.
  EXPECT_EQ(again, exported);
  // A multi-string is exported with its terminating NULs written as \0 escapes.
  EXPECT_NE(exported.find("\"M1\"=multi:\"one\\0two\\0\\0\""), std::string::npos) << exported;
  // A bad command line exits with 2 and its message on one of the two streams.
  EXPECT_EQ(run({"bogus"}, &out), 2);
  EXPECT_NE(out.find("unknown command"), std::string::npos);
  EXPECT_EQ(run({"--help"}, &out), 0);
  EXPECT_NE(out.find("flreg import FILE"), std::string::npos);
  EXPECT_EQ(run({"import", "/nonexistent/file"}, &out), 1);
  EXPECT_EQ(out, "flreg: cannot read /nonexistent/file: No such file or directory\n");
}

}  // namespace
}  // namespace flreg
