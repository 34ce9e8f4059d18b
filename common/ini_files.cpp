/*
 * Reads and sets single keys of ini text and files. FindIniValue and SetIniValue work on text
 * already in memory: they split it with Lines and sort each line with SectionName and KeyLine.
 * ReadIni and WriteIni wrap those two with file access, and ReadText gives both file calls decoded
 * text. WriteAtomically replaces the file only after the whole new text sits in a temporary file
 * beside it. Names compare trimmed and case-folded through SameName, so " Lang " and "LANG" name
 * one section.
 */
#include "common/ini_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/debug.h"
#include "common/file_contents.h"
#include "platform/registry_path.h"

namespace common {
namespace {

constexpr size_t kLongValueWarning = 256;

// Lines keeps the CR of a CRLF ending, and this trim removes it along with blanks; an all-blank
// text gives an empty one.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return platform::registry::FoldCase(Trim(a)) == platform::registry::FoldCase(Trim(b));
}

// Splits at each LF only; a final LF adds no empty last line, so "a\n" gives one line and "" none,
// while "a\n\nb" keeps the blank middle line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The section name of a "[name]" line; false for other lines.
bool SectionName(const std::string& line, std::string* name) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  // A header without "]" names the rest of the line, so "[Lang" gives "Lang".
  const size_t close = t.find(']');
  *name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  return true;
}

// Splits a "key=value" line; false for lines without "=" and comments.
bool KeyLine(const std::string& line, std::string* key, std::string* value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  *key = t.substr(0, eq);
  *value = Trim(t.substr(eq + 1));
  return true;
}

std::string Unquote(const std::string& value) {
  // Only a matching pair is removed: "'x'" gives x, a lone quote or mixed quotes stay as they are.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The file's text as UTF-8 (UTF-16 and marked UTF-8 files decoded).
std::string ReadText(const std::string& file, bool* exists) {
  // Existence comes only from whether the file opens for reading; that descriptor is closed before
  // ReadFileText reads the file by name.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  *exists = fd >= 0;
  if (fd < 0) return "";
  close(fd);
  std::string text = ReadFileText(file, 0, false);
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0 ||
      text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    DecodeBOM(&text);
  }
  return text;
}

bool WriteAtomically(const std::string& file, const std::string& text) {
  const std::string temp = file + ".tmp" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // fchmod gives 0600 even to a leftover temporary that O_CREAT would not change, and whatever the
  // umask.
  bool ok = fchmod(fd, 0600) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried; a zero or negative count ends the loop as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  // rename swaps the target in one step, so readers see the old file or the new one; on any
  // failure the temporary is removed and the target is untouched.
  ok = ok && rename(temp.c_str(), file.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

bool FindIniValue(const std::string& text, const std::string& section, const std::string& key,
                  std::string* value) {
  // A matching key above the next header wins; keys above the first header belong to no section
  // and are never found.
  bool in_section = false;
  for (const std::string& line : Lines(text)) {
    std::string name;
    if (SectionName(line, &name)) {
      // Sections of the same name after the first are not looked at.
      if (in_section) return false;
      in_section = SameName(name, section);
      continue;
    }
    std::string k;
    std::string v;
    if (in_section && KeyLine(line, &k, &v) && SameName(k, key)) {
      *value = Unquote(v);
      return true;
    }
  }
  return false;
}

std::string SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value) {
  // The whole output gets CRLF endings when any line has one; CRs are stripped below and every
  // line gets this ending back.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines = Lines(text);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const std::string entry = key + "=" + value;
  bool in_section = false;
  // -1 while the section is unseen, the header's index once found, -2 once an existing key line
  // was replaced.
  int section_line = -1;
  int last_content = -1;  // where a new key goes: after the section's last non-blank line
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name;
    if (SectionName(lines[i], &name)) {
      if (in_section) break;
      in_section = SameName(name, section);
      if (in_section) section_line = last_content = static_cast<int>(i);
      continue;
    }
    if (!in_section) continue;
    std::string k;
    std::string v;
    if (KeyLine(lines[i], &k, &v) && SameName(k, key)) {
      // The key takes the caller's spelling, so setting "k" over "K=2" gives "k=9".
      lines[i] = entry;
      section_line = -2;
      break;
    }
    // Blank lines don't count, so a new key goes above a blank separator: in "[S]\na=1\n\n[T]",
    // last_content stays 1 and "n=v" lands at index 2.
    if (!Trim(lines[i]).empty()) last_content = static_cast<int>(i);
  }
  if (section_line == -1) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else if (section_line >= 0) {
    lines.insert(lines.begin() + last_content + 1, entry);
  }
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

std::string ReadIni(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& default_value) {
  bool exists = false;
  const std::string text = ReadText(file, &exists);
  std::string value;
  if (!exists || !FindIniValue(text, section, key, &value)) return default_value;
  // 70000 characters are cut to 65334, then at the first NUL.
  if (value.size() > kMaxIniValue) value.resize(kMaxIniValue);
  return value.substr(0, value.find('\0'));
}

bool WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value) {
  if (value.size() >= kLongValueWarning) {
    DebugOut("WriteToIniFileApi Error: " + section + "=>" + key);
  }
  if (file.empty() || section.empty()) return false;
  // A line break would split the entry and plant lines of its own.
  for (const std::string* part : {&section, &key, &value}) {
    if (part->find_first_of("\r\n") != std::string::npos) return false;
  }
  bool exists = false;
  const std::string text = ReadText(file, &exists);
  return WriteAtomically(file, SetIniValue(text, section, key, value));
}

}  // namespace common
