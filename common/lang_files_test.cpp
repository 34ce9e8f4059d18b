/*
 * Tests the language-file layer: building keys, expanding escapes and splitting captions, and
 * looking texts up in plain UTF-8, UTF-8 with a mark and UTF-16LE. It also covers turning a locale
 * or registry value into a language, and choosing which .lng file to read among several folders.
 * The LangFiles fixture gives each test a temporary home with a program folder and a common-files
 * folder, clears the locale variables through EnvGuard, and resets the chosen file afterwards.
 * Tests that use SetLangFoldersForTesting rely on the choice being made at the first look-up and
 * then kept. The last test checks the shipped English and German files against each other and
 * against the keys the windows ask for.
 */
#include "common/lang_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/file_contents.h"
#include "common/regedit.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// The shipped language files are read from the source tree, so the build must define
// FL_SOURCE_DIR.
const std::string kSourceLangDir = std::string(FL_SOURCE_DIR) + "/common/lang";

void WriteFile(const std::string& path, const std::string& bytes) {
  // Parent folders are made first because tests write into nested places such as languages/ that
  // do not exist yet.
  fs::create_directories(fs::path(path).parent_path());
  // Binary mode keeps CR LF and UTF-16 bytes exactly as given, and trunc replaces any earlier file
  // at the same path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Moves a file's modification time to `base` + `offset` seconds.
void SetModified(const std::string& path, time_t base, int offset) {
  struct utimbuf times {};
  times.actime = base + offset;
  times.modtime = base + offset;
  // A failed ASSERT in a helper returns from the helper only; the test goes on, already marked
  // failed.
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

// UTF-16 little-endian bytes with mark for an ASCII/UTF-8 text.
std::string Utf16WithMark(const std::string& utf8) {
  std::u16string units;
  // The lead byte fixes the sequence length and its payload bits: from 0xF0 four bytes keeping 3
  // bits, from 0xE0 three keeping 4, from 0xC0 two keeping 5; any lower byte counts as one byte on
  // its own.
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    size_t len = 1;
    if (c >= 0xF0) {
      code = c & 0x07u;
      len = 4;
    } else if (c >= 0xE0) {
      code = c & 0x0Fu;
      len = 3;
    } else if (c >= 0xC0) {
      code = c & 0x1Fu;
      len = 2;
    }
    // Each continuation byte adds its low 6 bits, and a sequence cut off by the end of the text
    // just stops early. Example: ß is C3 9F, so code starts at 0x03 and becomes (0x03<<6)|0x1F =
    // 0xDF.
    for (size_t k = 1; k < len && i + k < utf8.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    }
    i += len;
    // Code points above 0xFFFF become a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving
    // 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(code));
    }
  }
  // The mark FF FE comes first, then each unit low byte first, so the result is UTF-16LE whatever
  // the host.
  std::string bytes = "\xFF\xFE";
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// Sets environment variables for one test and puts the old ones back.
class EnvGuard {
 public:
  void Set(const std::string& name, const char* value) {
    // Only the first Set of a name records its value, so setting a variable twice still restores
    // what it held before the test.
    if (saved_.count(name) == 0) {
      const char* old = getenv(name.c_str());
      // The flag tells an unset variable apart from one set to an empty string.
      saved_[name] = {old != nullptr, old != nullptr ? old : ""};
    }
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // Puts back every variable touched, unsetting those that were absent at first.
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old.first) {
        setenv(name.c_str(), old.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Name -> (was set, old value).
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

// The index is added in parentheses whenever it is not negative, 0 included, and the extra part
// follows in its own parentheses when it is not empty.
TEST(LangText, KeysOfControlsAndExtraParts) {
  struct Case {
    std::string name;
    int32_t index;
    std::string extra;
    std::string key;
  } cases[] = {
      {"LabelInfo", -1, "", "LabelInfo"},     {"LabelKey", 4, "", "LabelKey(4)"},
      {"LabelKey", 0, "", "LabelKey(0)"},     {"OVToolTip1", -1, "5", "OVToolTip1(5)"},
      {"LabelTip", 2, "x", "LabelTip(2)(x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(LangKey(c.name, c.index, c.extra), c.key) << c.key;
}

TEST(LangText, EscapesAndCaptionWithToolTip) {
  // A written \n becomes CR LF and \t a tab; text without backslashes passes unchanged.
  EXPECT_EQ(ExpandLangEscapes("one\\ntwo\\tthree"), "one\r\ntwo\tthree");
  EXPECT_EQ(ExpandLangEscapes("no escapes"), "no escapes");

  // Only the first '|' splits, so later bars stay in the tooltip; a leading bar gives an empty
  // caption, and text with no bar has no tooltip.
  const LangCaption both = SplitLangCaption("Close|Close this window|really");
  EXPECT_EQ(both.caption, "Close");
  EXPECT_EQ(both.tooltip, "Close this window|really");
  EXPECT_TRUE(both.has_tooltip);
  const LangCaption tip_only = SplitLangCaption("|Menu");
  EXPECT_EQ(tip_only.caption, "");
  EXPECT_EQ(tip_only.tooltip, "Menu");
  const LangCaption plain = SplitLangCaption("Phones");
  EXPECT_EQ(plain.caption, "Phones");
  EXPECT_FALSE(plain.has_tooltip);
}

TEST(LangText, LooksUpUtf8AndUtf16FilesAlike) {
  const std::string text =
      "[FormRemote]\r\nLabelKey(4)=Ende\r\nLabelInfo=Zeile 1\\nZeile 2\r\n"
      "[Balloons]\r\nc2=Schließen|Tipp\r\n";
  // The same text is tried plain, behind a UTF-8 mark and as UTF-16LE with mark. Section and key
  // match ignoring case, values come back with escapes expanded, and a missing key or section
  // gives an empty string.
  for (const std::string& bytes : {text, "\xEF\xBB\xBF" + text, Utf16WithMark(text)}) {
    EXPECT_EQ(LookUpLangText(bytes, "FormRemote", "LabelKey(4)"), "Ende");
    EXPECT_EQ(LookUpLangText(bytes, "formremote", "labelkey(4)"), "Ende");
    EXPECT_EQ(LookUpLangText(bytes, "FormRemote", "LabelInfo"), "Zeile 1\r\nZeile 2");
    EXPECT_EQ(LookUpLangText(bytes, "Balloons", "c2"), "Schließen|Tipp");
    EXPECT_EQ(LookUpLangText(bytes, "Balloons", "b2"), "");
    EXPECT_EQ(LookUpLangText(bytes, "Missing", "c2"), "");
  }
}

TEST(LangText, MalformedFilesGiveEmptyAnswers) {
  // Each input is empty, cut short or holds stray NULs or broken UTF-16, and every look-up must
  // simply return empty. Lengths are given explicitly where the bytes contain NULs, which would
  // otherwise end the literal.
  const std::string cases[] = {
      "",
      "\xFF\xFE",
      "\xFF\xFE[",
      std::string("\xFE\xFF\x00", 3),
      "[FormRemote",
      "[FormRemote]\nLabelKey(4)",
      std::string("[FormRemote]\n\0=\0\n", 16),
      std::string("\xFF\xFE\x00\xD8\x00\xD8", 6),
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(LookUpLangText(bytes, "FormRemote", "LabelKey(4)"), "");
  }
}

// A locale's language part maps to a code: de gives DE, and nb, nn and no all give NO; C, POSIX,
// C.UTF-8, an empty name and "x" give nothing, and fil gives FIL.
TEST(LangText, LanguageOfTheLocale) {
  struct Case {
    const char* locale;
    const char* language;
  } cases[] = {
      {"de_DE.UTF-8", "DE"},
      {"de_AT", "DE"},
      {"en_GB.UTF-8", "EN"},
      {"nb_NO.UTF-8", "NO"},
      {"nn_NO", "NO"},
      {"no_NO", "NO"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"", ""},
      {"x", ""},
      {"fil_PH", "FIL"},
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageOfLocale(c.locale), c.language) << c.locale;
}

class LangFiles : public ::testing::Test {
 protected:
  // Everything lives under the temporary home, so files a test writes are thrown away. The three
  // locale variables are unset so that the host's locale cannot reach GetSystemLanguage.
  void SetUp() override {
    root_ = home_.path() + "/lang";
    folders_.program_dir = root_ + "/bin";
    folders_.common_files_dir = root_ + "/common";
    fs::create_directories(folders_.program_dir);
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) env_.Set(name, nullptr);
  }
  // The chosen file is dropped after each test, because once made a choice is kept for later
  // look-ups (see LooksUpOnceChosen below).
  void TearDown() override { ResetLangfile(); }

  // A minimal language file with one key: enough for ChooseLangfile to find and for GetLangText to
  // read.
  std::string Lng(const std::string& text) { return "[FormRemote]\nLabelKey(4)=" + text + "\n"; }

  fltest::TempHome home_;
  EnvGuard env_;
  std::string root_;
  LangFolders folders_;
};

TEST_F(LangFiles, SystemLanguageFromTheRegistryFirstThenTheLocale) {
  // With no source at all the result is empty. Among the environment variables LC_ALL beats
  // LC_MESSAGES, which beats LANG.
  EXPECT_EQ(GetSystemLanguage(), "");
  env_.Set("LANG", "de_DE.UTF-8");
  EXPECT_EQ(GetSystemLanguage(), "DE");
  env_.Set("LC_MESSAGES", "nb_NO.UTF-8");
  EXPECT_EQ(GetSystemLanguage(), "NO");
  env_.Set("LC_ALL", "en_US.UTF-8");
  EXPECT_EQ(GetSystemLanguage(), "EN");

  // Every registry value written below overrides the environment, and each later one overrides
  // those before it: International Locale, then the mouse settings' Language, then International
  // sLanguage.
  const char* intl = "Control Panel\\International";
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, intl, "Locale", "00000C07"));
  EXPECT_EQ(GetSystemLanguage(), "DEA");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, intl, "Locale", "00002007"));
  EXPECT_EQ(GetSystemLanguage(), "DE");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, intl, "Locale", "00000419"));
  // A Locale value with no mapping comes back exactly as written.
  EXPECT_EQ(GetSystemLanguage(), "00000419");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, "Control Panel\\Microsoft Input Devices\\Mouse",
                            "Language", "NOR"));
  EXPECT_EQ(GetSystemLanguage(), "NOR");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, intl, "sLanguage", "DEU"));
  EXPECT_EQ(GetSystemLanguage(), "DEU");
}

TEST_F(LangFiles, LanguageNameFromSettingOrSystem) {
  const std::string dir = folders_.program_dir;
  // With neither a setting nor a system language the answer is English. DEU and de both name
  // Deutsch with no file present, NOR needs Norwegian.lng in the folder before it is chosen, and a
  // stored setting beats the system language.
  EXPECT_EQ(ChooseLanguageName("", "", dir), "English");
  EXPECT_EQ(ChooseLanguageName("", "DEU", dir), "Deutsch");
  EXPECT_EQ(ChooseLanguageName("", "de", dir), "Deutsch");
  EXPECT_EQ(ChooseLanguageName("", "NOR", dir), "English");  // no Norwegian.lng here
  WriteFile(dir + "/Norwegian.lng", Lng("Slutt"));
  EXPECT_EQ(ChooseLanguageName("", "NOR", dir), "Norwegian");
  EXPECT_EQ(ChooseLanguageName("Deutsch", "NOR", dir), "Deutsch");
}

TEST_F(LangFiles, SearchOrderOfTheFolders) {
  folders_.share_lang_dir = root_ + "/share";
  folders_.source_lang_dir = root_ + "/source";
  // b is the program folder with its slash, and ChooseLangfile returns just that when it finds no
  // file.
  const std::string b = folders_.program_dir + "/";
  // Nothing anywhere: the program's folder alone.
  EXPECT_EQ(ChooseLangfile(folders_, "Deutsch"), b);
  // From the last place to the first: each newly written one wins.
  const std::vector<std::string> places = {
      root_ + "/source/Deutsch.lng", root_ + "/share/Deutsch.lng", b + "ovjs/languages/Deutsch.lng",
      b + "languages/Deutsch.lng",   b + "ovjs/Deutsch.lng",       b + "Deutsch.lng",
  };
  // Places run from lowest to highest priority, so each file written must become the new answer.
  // Highest first: program folder, ovjs, languages, ovjs/languages, share, source.
  for (const std::string& place : places) {
    WriteFile(place, Lng("Ende"));
    EXPECT_EQ(ChooseLangfile(folders_, "Deutsch"), place);
  }
  // A name given with its folder prefix, in either separator.
  EXPECT_EQ(ChooseLangfile(folders_, "languages\\Deutsch"), b + "languages/Deutsch.lng");
  EXPECT_EQ(ChooseLangfile(folders_, "Deutsch.lng"), b + "Deutsch.lng");
}

TEST_F(LangFiles, AnInstalledProgramFindsTheLanguageFilesOfItsOwnTree) {
  // Installed with --prefix somewhere else than configured.
  WriteFile(root_ + "/elsewhere/share/fernlink/lang/Deutsch.lng", Lng("Ende"));
  std::filesystem::create_directories(root_ + "/elsewhere/bin");
  // The language folder is found under share beside the program's bin folder, and the path is
  // returned with its "../" left in.
  EXPECT_EQ(InstalledLangDir(root_ + "/elsewhere/bin"),
            root_ + "/elsewhere/bin/../share/fernlink/lang");
  // A build tree has none beside it: the configured prefix.
  const std::string configured = InstalledLangDir(folders_.program_dir);
  EXPECT_EQ(configured.rfind(root_, 0), std::string::npos) << configured;
  EXPECT_TRUE(configured.ends_with("/share/fernlink/lang")) << configured;
}

TEST_F(LangFiles, SharedCopyWinsOnlyWhenAWholeMinuteNewer) {
  const std::string own = folders_.program_dir + "/Deutsch.lng";
  const std::string shared = folders_.common_files_dir + "/Orvale/Deutsch.lng";
  WriteFile(own, Lng("eigene"));
  WriteFile(shared, Lng("gemeinsame"));
  // Base is an hour back so both times lie in the past. The shared copy wins only when it is at
  // least 60 seconds newer: 60 wins, 59 loses, and an equal or older copy never wins.
  const time_t base = time(nullptr) - 3600;
  struct Case {
    int shared_offset;
    bool shared_wins;
  } cases[] = {{120, true}, {60, true}, {59, false}, {30, false}, {0, false}, {-120, false}};
  for (const Case& c : cases) {
    SetModified(own, base, 0);
    SetModified(shared, base, c.shared_offset);
    EXPECT_EQ(ChooseLangfile(folders_, "Deutsch"), c.shared_wins ? shared : own) << c.shared_offset;
  }
  // Without an own copy the name carries the "languages" folder by then,
  // and so does the shared copy that is taken.
  fs::remove(own);
  // With the own copy gone, the shared copy at the top level is not taken and the bare program
  // folder comes back; only a shared copy inside languages/ is used.
  EXPECT_EQ(ChooseLangfile(folders_, "Deutsch"), folders_.program_dir + "/");
  const std::string shared_in_folder = folders_.common_files_dir + "/Orvale/languages/Deutsch.lng";
  WriteFile(shared_in_folder, Lng("gemeinsame"));
  EXPECT_EQ(ChooseLangfile(folders_, "Deutsch"), shared_in_folder);
}

TEST_F(LangFiles, ProgramInsideCommonFilesReadsTheProductPath) {
  folders_.program_dir = folders_.common_files_dir + "/Orvale/bin";
  const std::string product = root_ + "/product";
  WriteFile(product + "/English.lng", Lng("End"));
  // Without the product's path: the root folder, never the working folder.
  EXPECT_EQ(ChooseLangfile(folders_, "English"), "/");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, "Software\\Kelvane\\Fernlink", "Path", product));
  EXPECT_EQ(ChooseLangfile(folders_, "English"), product + "/English.lng");
}

TEST_F(LangFiles, LooksUpOnceChosenAndLaterFilesAreNotNoticed) {
  folders_.system_language = "DEU";
  SetLangFoldersForTesting(folders_);
  // Setting the folders clears the choice, so the path stays empty until the first look-up
  // chooses.
  EXPECT_EQ(LangFilePath(), "");
  // No file anywhere: every look-up is empty (the caller keeps its English).
  EXPECT_EQ(GetLangText("FormRemote", "LabelKey(4)"), "");
  EXPECT_EQ(LangFilePath(), folders_.program_dir + "/");
  // A file written after the choice is ignored until SetLangFoldersForTesting runs again.
  WriteFile(folders_.program_dir + "/Deutsch.lng", Lng("Ende"));
  EXPECT_EQ(GetLangText("FormRemote", "LabelKey(4)"), "");

  SetLangFoldersForTesting(folders_);
  EXPECT_EQ(GetLangText("FormRemote", "LabelKey(4)"), "Ende");
  EXPECT_EQ(LangFilePath(), folders_.program_dir + "/Deutsch.lng");
  // The replacement acts on the looked-up text: "Ende" with nd -> ND gives "ENDe".
  EXPECT_EQ(GetLangTextReplace("FormRemote", "LabelKey(4)", "nd", "ND"), "ENDe");
}

TEST_F(LangFiles, SettingsFileNamesTheLanguage) {
  folders_.system_language = "DEU";
  folders_.settings_file = root_ + "/config/fernlink.ini";
  WriteFile(folders_.settings_file, "[Settings]\nLanguage=English\n");
  WriteFile(folders_.program_dir + "/English.lng", Lng("End"));
  WriteFile(folders_.program_dir + "/Deutsch.lng", Lng("Ende"));
  SetLangFoldersForTesting(folders_);
  // Language=English in the settings file overrides the DEU system language, even though both
  // files exist.
  EXPECT_EQ(GetLangText("FormRemote", "LabelKey(4)"), "End");
}

TEST_F(LangFiles, ReadsAUtf16CopyOfTheShippedFile) {
  const std::string shipped = GetFileContents(kSourceLangDir + "/Deutsch.lng", false, nullptr, "");
  ASSERT_FALSE(shipped.empty());
  // The shipped German file, re-encoded as UTF-16LE with mark, must read like the original:
  // non-ASCII letters survive, and \n escapes come back as CR LF.
  WriteFile(folders_.program_dir + "/Deutsch.lng", Utf16WithMark(shipped));
  folders_.system_language = "DE";
  SetLangFoldersForTesting(folders_);
  EXPECT_EQ(GetLangText("FormPhonesSettings", "LabelClose"),
            "Schließen|Dieses Fenster schließen (der Verbindungsmanager läuft weiter)");
  EXPECT_EQ(GetLangText("FormRemote", "LabelKey(4)"), "Ende");
  EXPECT_NE(GetLangText("FormPhonesSettings", "LabelTip(1)").find("\r\n"), std::string::npos);
}

// Section -> keys of a language file.
std::map<std::string, std::set<std::string>> KeysOf(const std::string& path) {
  std::map<std::string, std::set<std::string>> keys;
  std::ifstream in(path);
  std::string line;
  std::string section;
  while (std::getline(in, line)) {
    // Empty lines and lines starting with ';' are skipped.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // The name runs to the first ']', which also drops any CR that getline leaves at the end of
      // the line.
      section = line.substr(1, line.find(']') - 1);
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      // A key is everything before the first '='; values are not kept.
      keys[section].insert(line.substr(0, eq));
    }
  }
  return keys;
}

TEST(ShippedLangFiles, HoldTheSameKeysAndEveryTextTheWindowsAskFor) {
  const auto english = KeysOf(kSourceLangDir + "/English.lng");
  const auto german = KeysOf(kSourceLangDir + "/Deutsch.lng");
  // Both shipped files must hold exactly the same sections and keys.
  EXPECT_EQ(english, german);
  // Keys each window requests; each must exist in English, and so in German by the check above.
  const std::map<std::string, std::vector<std::string>> asked = {
      {"FormPhonesSettings",
       {"FormPhonesSettings",
        "LabelTab(0)",
        "LabelTab(1)",
        "b0",
        "b1",
        "b2",
        "b2_",
        "b3",
        "Manu",
        "Phone",
        "Name",
        "Port",
        "Id",
        "Baudrate",
        "error",
        "LabelTip(0)",
        "LabelTip(1)",
        "LabelTip(2)",
        "LabelTip(3)",
        "msg2",
        "CheckSer",
        "CheckIR",
        "CheckUSB",
        "CheckBT",
        "LabelIgnore",
        "LabelClose",
        "mDetails",
        "mAllBt",
        "mBtPaired",
        "mBtInRange",
        "mUsbWoDriver",
        "mInstallDriver",
        "mTestCom",
        "mPair",
        "mRemove",
        "mShowCom"}},
      {"FormRemote",
       {"FormRemote", "LabelKey(1)", "LabelKey(4)", "ovButtonMacro", "OVToolTip1(0)",
        "OVToolTip1(5)", "OVToolTip1(9)", "OVToolTip1(42)", "mShowConnections", "mCheckUpdate",
        "mAbout", "mMacro(0)", "mMacro(1)", "mMacro(2)"}},
      {"Balloons", {"b2", "c2", "b3", "c3", "b4", "c4", "b6", "c6"}},
      {"FormAbout", {"FormAbout", "Label2"}},
      {"misc", {"Msg1"}},
  };
  for (const auto& [section, keys] : asked) {
    for (const std::string& key : keys) {
      // count() is checked first so that at() cannot throw for a missing section; that case
      // reports 0 instead of 1.
      EXPECT_EQ(english.count(section) != 0 ? english.at(section).count(key) : 0u, 1u)
          << section << " " << key;
    }
  }
}

}  // namespace
}  // namespace common
