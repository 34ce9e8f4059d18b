/*
 * Builds the values a fresh registry store starts with: the fixed NT version, and a product name
 * taken from PRETTY_NAME in the os-release file. That file is read from /etc first, and from
 * /usr/lib when the first is missing or empty.
 */
#include <fstream>
#include <sstream>

#include "platform/os_version.h"

namespace platform::os_version {
namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A shell-style value: "quoted with \" escapes", 'single quoted' or bare.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return value.substr(1, value.size() - 2);
  }
  // A bare value comes back unchanged. Inside double quotes a backslash keeps the next character
  // and the first unescaped quote ends the value, so "My \"OS\"" gives My "OS".
  if (value.empty() || value.front() != '"') return value;
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < value.size()) {
      out.push_back(value[++i]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string ProductNameFromOsRelease(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string prefix = "PRETTY_NAME=";
    // Only lines that start exactly with PRETTY_NAME= count; an empty value falls through to later
    // lines and finally to "Linux".
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = Unquote(line.substr(prefix.size()));
    if (!name.empty()) return name;
  }
  return "Linux";
}

std::vector<InitialValue> InitialValues() {
  std::string release = ReadFile("/etc/os-release");
  if (release.empty()) release = ReadFile("/usr/lib/os-release");
  return {
      {kVersionKey, "CurrentVersion", kNtVersion},
      {kVersionKey, "ProductName", ProductNameFromOsRelease(release)},
  };
}

}  // namespace platform::os_version
