// Language files: the texts of the windows in other languages.
//
// A language file ("English.lng", "Deutsch.lng", ...) is an ini file: the
// sections are form names ("FormPhonesSettings", "FormRemote", "Balloons",
// "misc"), the keys control names ("LabelInfo", "LabelKey(4)" for a member
// of a control array, "OVToolTip1(5)" for a second text of a control) or
// free keys ("Port", "error", "msg2"). A value is one text or a caption and
// a tool tip separated by the first "|"; "\n" in a value stands for a line
// break (CR LF) and "\t" for a tab. Files are read as UTF-16 with a
// byte-order mark or as UTF-8 (with or without mark).
//
// The file is chosen once per process, on the first look-up (LoadLangfile);
// a file added later is not noticed. A missing file, section or key gives
// an empty text and the caller keeps its built-in English text. Nothing
// here fails loudly or throws.
//
// Where the file is looked for (B = the program's folder, N = the name):
//   1. B/N.lng, B/ovjs/N.lng, B/languages/N.lng, B/ovjs/languages/N.lng;
//   2. <prefix>/share/fernlink/lang/N.lng (the installed files);
//   3. <source>/common/lang/N.lng: a program run from its build tree finds
//      the shipped files in the source tree it was built from (the path is
//      compiled in; a moved or deleted source tree is simply not found).
// A copy in <common files>/Orvale/ (FERNLINK_COMMON_FILES or
// <prefix>/share) replaces the chosen file when it is newer by a whole
// minute or more, or when none was found.
// Older Windows systems needed an ANSI copy of a UTF-16 file in the
// temporary folder; the reader here takes UTF-16 itself, so no copy is made.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Language names.
inline constexpr const char* kLangEnglish = "English";
inline constexpr const char* kLangDeutsch = "Deutsch";
inline constexpr const char* kLangNorwegian = "Norwegian";
// The extension of language files.
inline constexpr const char* kLangExtension = ".lng";

// Where LoadLangfile looks. Empty members are skipped.
struct LangFolders {
  std::string program_dir;       // the running program's folder
  std::string common_files_dir;  // special folder 43 (the shared copy lives below it)
  std::string share_lang_dir;    // <prefix>/share/fernlink/lang
  std::string source_lang_dir;   // <source>/common/lang of a build tree
  // Ini file whose "Settings" / "Language" value names the language
  // ($XDG_CONFIG_HOME/fernlink/fernlink.ini); the user may set it by hand.
  std::string settings_file;
  // Overrides GetSystemLanguage when not empty (tests).
  std::string system_language;
};

// The folders of this process.
LangFolders DefaultLangFolders();
// share/fernlink/lang of the tree the program in `program_dir` was installed
// into, or of the configured install prefix when it has none beside it.
std::string InstalledLangDir(const std::string& program_dir);

// The system's language as a code ("DEU", "DE", "NOR", "EN", ...) or an
// empty text. In this order:
//   1. "sLanguage" of "Control Panel\International" (current user);
//   2. "Language" of "Control Panel\Microsoft Input Devices\Mouse";
//   3. "Locale" of "Control Panel\International", a Windows locale number
//      in hex: a known one gives its three-letter name, any other ending in
//      "07" (German) gives "DE", any other is the answer as it stands;
//   4. the locale of the environment (LC_ALL, then LC_MESSAGES, then LANG):
//      its language part in capitals ("de_DE.UTF-8" gives "DE"; the
//      Norwegian "nb" and "nn" give "NO"; "C" and "POSIX" give nothing).
// The Windows fall-back on the profile folder's German name has no Linux
// counterpart and is left out.
std::string GetSystemLanguage();
// Step 4 over one locale text.
std::string LanguageOfLocale(const std::string& locale);

// The language name for a configured name (may be empty) and system
// language: the configured name, else "English", "Deutsch" for a system
// language starting with "DE", "Norwegian" for one starting with "NO" when
// Norwegian.lng lies in `program_dir`.
std::string ChooseLanguageName(const std::string& configured, const std::string& system_language,
                               const std::string& program_dir);

// The language file for a name, by the rules above: its full path, or the
// program's folder with a trailing "/" when no file exists.
std::string ChooseLangfile(const LangFolders& folders, const std::string& language);

// Chooses the file for this process (once; later calls do nothing).
void LoadLangfile();
// The chosen path; empty until LoadLangfile ran.
const std::string& LangFilePath();

// The text of `key` in `section`, escapes expanded; empty when missing.
std::string GetLangText(const std::string& section, const std::string& key);
// GetLangText with every `find` replaced by `replacement`.
std::string GetLangTextReplace(const std::string& section, const std::string& key,
                               const std::string& find, const std::string& replacement);

// The pure steps, also used by the views.
// "\n" becomes CR LF and "\t" a tab.
std::string ExpandLangEscapes(const std::string& value);
// A look-up in the bytes of a language file (any encoding above).
std::string LookUpLangText(const std::string& file_bytes, const std::string& section,
                           const std::string& key);
// The key of a control: its name, "(" index ")" for a member of a control
// array (index >= 0), "(" extra ")" when an extra part is given.
std::string LangKey(const std::string& name, int32_t index, const std::string& extra);
// A value split at its first "|".
struct LangCaption {
  std::string caption;
  std::string tooltip;
  bool has_tooltip = false;
};
LangCaption SplitLangCaption(const std::string& text);

// Tests: look in these folders from now on and choose afresh at the next
// look-up; ResetLangfile returns to the process's own folders.
void SetLangFoldersForTesting(const LangFolders& folders);
void ResetLangfile();

}  // namespace common
