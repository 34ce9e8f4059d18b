// Keys of ini files ("[section]" headers, "key=value" lines), read and
// written with the Windows private-profile rules: sections and keys match
// without regard to case, the first match wins, values lose surrounding
// blanks and one pair of enclosing quotes. Files in UTF-16 or UTF-8 with a
// byte-order mark are read too; written files are UTF-8, mode 0600.
#pragma once

#include <string>

namespace common {

// Longest value ReadIni returns (the larger of its two buffers, less the NUL).
constexpr size_t kMaxIniValue = 65334;

// The value, or `default_value` when the file, section or key is missing.
std::string ReadIni(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& default_value);

// Sets the key (adding section and key as needed) and rewrites the file
// atomically. False for an empty file name or section, a line break in
// section, key or value, or when the file cannot be written.
bool WriteIni(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value);

// Pure form of ReadIni over the file's text: true and *value when found.
bool FindIniValue(const std::string& text, const std::string& section, const std::string& key,
                  std::string* value);
// Pure form of WriteIni: the text with the key set.
std::string SetIniValue(const std::string& text, const std::string& section, const std::string& key,
                        const std::string& value);

}  // namespace common
