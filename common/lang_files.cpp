/*
 * Chooses one language file per process and looks texts up in it. Each GetLangText first calls
 * LoadLangfile, which does its work only once. It takes the folders from DefaultLangFolders or
 * SetLangFoldersForTesting and reads the configured language from the settings file, else
 * GetSystemLanguage. It then passes the name through ChooseLanguageName and ChooseLangfile. The
 * path and the file's raw bytes sit in one function-local LangState, and each look-up decodes them
 * through LookUpLangText on top of FindIniValue. SetLangFoldersForTesting or ResetLangfile clears
 * the state so the next look-up chooses again.
 */
#include "common/lang_files.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "common/debug.h"
#include "common/file_contents.h"
#include "common/folders.h"
#include "common/ini_files.h"
#include "common/regedit.h"
#include "platform/process.h"
#include "platform/registry_path.h"

#ifndef FL_INSTALL_PREFIX
#define FL_INSTALL_PREFIX "/usr/local"
#endif
#ifndef FL_SOURCE_DIR
#define FL_SOURCE_DIR ""
#endif

namespace common {
namespace {

constexpr int32_t kCsidlCommonFiles = 43;
constexpr int32_t kCsidlAppData = 26;
constexpr const char* kLanguagesFolder = "languages/";
constexpr const char* kOwnSubfolder = "ovjs/";
constexpr const char* kSharedSubfolder = "Orvale/";
constexpr const char* kProductKey = "Software\\Kelvane\\Fernlink";
// The shared copy wins when it is at least this much newer.
constexpr int64_t kSharedCopyNewerBy = 60;

// Windows locale numbers whose short language name the system knew.
struct KnownLocale {
  const char* number;  // the low four hex digits
  const char* name;
};
constexpr KnownLocale kKnownLocales[] = {
    {"0407", "DEU"}, {"0807", "DES"}, {"0C07", "DEA"}, {"1007", "DEL"}, {"1407", "DEC"},
    {"0414", "NOR"}, {"0814", "NON"}, {"0409", "ENU"}, {"0809", "ENG"},
};

// loaded stays true until a reset call replaces the whole state, so path and text stay fixed
// otherwise.
struct LangState {
  bool loaded = false;
  std::string path;
  std::string text;  // the chosen file's bytes, read once
  std::optional<LangFolders> folders_for_testing;
};

LangState& State() {
  static LangState state;
  return state;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         Upper(text.substr(text.size() - suffix.size())) == Upper(suffix);
}

std::string WithSlash(const std::string& dir) {
  if (dir.empty() || dir.back() == '/') return dir;
  return dir + "/";
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Modification time in seconds; nullopt when the file is missing.
std::optional<int64_t> ModifiedAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

// A language name with "\" as folder separator written the Linux way.
std::string NormalizeName(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

std::string WithExtension(const std::string& name) {
  return EndsWithNoCase(name, kLangExtension) ? name : name + kLangExtension;
}

// True when `path` lies inside `folder` (case-insensitive, as the folder
// names were compared on Windows).
bool Inside(const std::string& path, const std::string& folder) {
  // Both sides get a trailing slash so a longer sibling doesn't match: "/opt/xy" is not inside
  // "/opt/x", since "/opt/xy/" doesn't start with "/opt/x/".
  if (folder.empty()) return false;
  return StartsWithNoCase(WithSlash(path), WithSlash(folder));
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

void ReplaceAll(std::string* text, const std::string& find, const std::string& replacement) {
  // An empty pattern would match at every position without moving past an empty replacement, so it
  // is refused; pos skips each replacement so inserted text is not scanned again.
  if (find.empty()) return;
  size_t pos = 0;
  while ((pos = text->find(find, pos)) != std::string::npos) {
    text->replace(pos, find.size(), replacement);
    pos += replacement.size();
  }
}

}  // namespace

std::string InstalledLangDir(const std::string& program_dir) {
  // The share folder beside the program's bin folder: an installed tree
  // finds its files wherever it was installed (cmake --install --prefix).
  std::string beside = program_dir + "/../share/fernlink/lang";
  struct stat st {};
  // An empty program_dir would make beside "/../share/...", a path from the root, so it is not
  // tried.
  if (!program_dir.empty() && stat(beside.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return beside;
  }
  return std::string(FL_INSTALL_PREFIX) + "/share/fernlink/lang";
}

LangFolders DefaultLangFolders() {
  LangFolders folders;
  folders.program_dir = platform::process::ExecutableDir();
  folders.common_files_dir = GetSpecialFolder_(kCsidlCommonFiles, false);
  folders.share_lang_dir = InstalledLangDir(folders.program_dir);
  if (!std::string(FL_SOURCE_DIR).empty()) {
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
  }
  const std::string config = GetSpecialFolder_(kCsidlAppData, false);
  if (!config.empty()) folders.settings_file = config + "/fernlink/fernlink.ini";
  return folders;
}

std::string LanguageOfLocale(const std::string& locale) {
  if (locale.empty() || locale == "C" || locale == "POSIX") return "";
  size_t end = 0;
  while (end < locale.size() && std::isalpha(static_cast<unsigned char>(locale[end])) != 0) ++end;
  std::string language = Upper(locale.substr(0, end));
  if (language.size() < 2 || language.size() > 3) return "";
  if (language == "NB" || language == "NN") return "NO";
  return language;
}

std::string GetSystemLanguage() {
  std::string text = ReadRegValue(kHkeyCurrentUser, "Control Panel\\International", "sLanguage");
  if (!text.empty()) return text;
  text =
      ReadRegValue(kHkeyCurrentUser, "Control Panel\\Microsoft Input Devices\\Mouse", "Language");
  if (!text.empty()) return text;
  text = Trimmed(ReadRegValue(kHkeyCurrentUser, "Control Panel\\International", "Locale"));
  if (!text.empty()) {
    // Only the last four hex digits are matched, upper-cased: "00000c07" becomes "0C07" and gives
    // "DEA"; an unknown number ending in "07" gives "DE".
    const std::string low = Upper(text.size() > 4 ? text.substr(text.size() - 4) : text);
    for (const KnownLocale& known : kKnownLocales) {
      if (low == known.number) return known.name;
    }
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "07") == 0) return "DE";
    return text;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first non-empty variable decides even when it yields nothing: LC_ALL=C gives an empty
    // text without looking at LANG.
    if (value != nullptr && *value != '\0') return LanguageOfLocale(value);
  }
  return "";
}

std::string ChooseLanguageName(const std::string& configured, const std::string& system_language,
                               const std::string& program_dir) {
  if (!configured.empty()) return configured;
  const std::string system = Upper(system_language);
  // rfind at position 0 is a prefix test, so "DEU", "DES" and "DE" all give Deutsch; languages
  // other than DE or NO give English.
  if (system.rfind("DE", 0) == 0) return kLangDeutsch;
  if (system.rfind("NO", 0) == 0 &&
      IsFile(WithSlash(program_dir) + kLangNorwegian + kLangExtension)) {
    return kLangNorwegian;
  }
  return kLangEnglish;
}

std::string ChooseLangfile(const LangFolders& folders, const std::string& language) {
  std::string base = WithSlash(folders.program_dir);
  // A program inside the common files folder takes its base from the registry's "Path" value
  // instead of its own folder.
  if (Inside(folders.program_dir, folders.common_files_dir)) {
    base = WithSlash(NormalizeName(ReadRegValue(kHkeyCurrentUser, kProductKey, "Path")));
    if (base.empty()) base = "/";  // never the working folder
  }
  std::string name = NormalizeName(language);
  // bare drops a leading "languages/" so the share and source folders are searched by the file
  // name alone.
  const std::string bare = StartsWithNoCase(name, kLanguagesFolder)
                               ? name.substr(std::string(kLanguagesFolder).size())
                               : name;
  std::string chosen;
  for (const std::string& candidate :
       {base + WithExtension(name), base + kOwnSubfolder + WithExtension(name)}) {
    if (chosen.empty() && IsFile(candidate)) chosen = candidate;
  }
  if (chosen.empty()) {
    // The prefix test has no slash, so "languagesX" stays as it is; from here on name carries the
    // prefix, and the shared copy's path below uses it too.
    if (!StartsWithNoCase(name, "languages")) name = kLanguagesFolder + name;
    for (const std::string& candidate :
         {base + WithExtension(name), base + kOwnSubfolder + WithExtension(name)}) {
      if (chosen.empty() && IsFile(candidate)) chosen = candidate;
    }
  }
  for (const std::string& dir : {folders.share_lang_dir, folders.source_lang_dir}) {
    if (chosen.empty() && !dir.empty() && IsFile(WithSlash(dir) + WithExtension(bare))) {
      chosen = WithSlash(dir) + WithExtension(bare);
    }
  }
  if (!folders.common_files_dir.empty()) {
    const std::string shared =
        WithSlash(folders.common_files_dir) + kSharedSubfolder + WithExtension(name);
    const std::optional<int64_t> shared_time = ModifiedAt(shared);
    if (shared_time && IsFile(shared)) {
      const std::optional<int64_t> own_time = ModifiedAt(chosen);
      // Integer division needs a whole minute: 119 seconds newer gives 1 and switches, 59 gives 0
      // and keeps the own file, and an older shared copy gives zero or less. With no own file,
      // own_time is empty and the shared copy is taken.
      if (chosen.empty() || !own_time || (*shared_time - *own_time) / kSharedCopyNewerBy >= 1) {
        chosen = shared;
      }
    }
  }
  // With nothing found the base folder comes back; IsFile rejects it in LoadLangfile, leaving the
  // text empty.
  return chosen.empty() ? base : chosen;
}

void LoadLangfile() {
  LangState& state = State();
  if (state.loaded) return;
  DebugOut("LoadLangfile", kDebugEntry);
  const LangFolders folders = state.folders_for_testing.value_or(DefaultLangFolders());
  std::string configured;
  if (!folders.settings_file.empty()) {
    configured = ReadIni(folders.settings_file, "Settings", "Language", "");
  }
  // A system_language in the folders, set by tests, skips the registry and environment.
  const std::string system =
      !folders.system_language.empty() ? folders.system_language : GetSystemLanguage();
  state.path = ChooseLangfile(folders, ChooseLanguageName(configured, system, folders.program_dir));
  state.text = IsFile(state.path) ? ReadFileText(state.path, 0, false) : "";
  // Set even when no file was found, so a missing file is not searched for again.
  state.loaded = true;
  DebugOut("Language file: " + state.path);
  DebugOut("LoadLangfile", kDebugExit);
}

const std::string& LangFilePath() { return State().path; }

std::string ExpandLangEscapes(const std::string& value) {
  std::string text = value;
  // The pattern is a backslash and an n in the file's text: "Zeile\nzwei" as written becomes
  // "Zeile", CR LF, "zwei".
  ReplaceAll(&text, "\\n", "\r\n");
  ReplaceAll(&text, "\\t", "\t");
  return text;
}

std::string LookUpLangText(const std::string& file_bytes, const std::string& section,
                           const std::string& key) {
  std::string text = file_bytes;
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
      text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    DecodeBOM(&text);
  }
  std::string value;
  if (!FindIniValue(text, section, key, &value)) return "";
  if (value.size() > kMaxIniValue) value.resize(kMaxIniValue);
  return ExpandLangEscapes(value);
}

std::string GetLangText(const std::string& section, const std::string& key) {
  LoadLangfile();
  const LangState& state = State();
  // An empty or missing file answers every key with an empty text without parsing.
  if (state.text.empty()) return "";
  return LookUpLangText(state.text, section, key);
}

std::string GetLangTextReplace(const std::string& section, const std::string& key,
                               const std::string& find, const std::string& replacement) {
  std::string text = GetLangText(section, key);
  ReplaceAll(&text, find, replacement);
  return text;
}

std::string LangKey(const std::string& name, int32_t index, const std::string& extra) {
  std::string key = name;
  // A negative index adds no part: ("LabelKey", 4, "") gives "LabelKey(4)", ("Port", -1, "x")
  // gives "Port(x)".
  if (index >= 0) key += "(" + std::to_string(index) + ")";
  if (!extra.empty()) key += "(" + extra + ")";
  return key;
}

LangCaption SplitLangCaption(const std::string& text) {
  LangCaption result;
  // Only the first bar splits: "Save|Saves now|x" gives caption "Save" and tooltip "Saves now|x";
  // text without a bar gives no tooltip.
  const size_t bar = text.find('|');
  if (bar == std::string::npos) {
    result.caption = text;
    return result;
  }
  result.caption = text.substr(0, bar);
  result.tooltip = text.substr(bar + 1);
  result.has_tooltip = true;
  return result;
}

void SetLangFoldersForTesting(const LangFolders& folders) {
  LangState& state = State();
  // The whole state is replaced, so loaded goes false and the next look-up chooses with these
  // folders.
  state = LangState();
  state.folders_for_testing = folders;
}

void ResetLangfile() { State() = LangState(); }

}  // namespace common
