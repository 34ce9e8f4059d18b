// Key paths and names of the registry store: splitting a path into its
// parts and folding names so that lookups ignore case.
#pragma once

#include <string>
#include <vector>

namespace platform::registry {

// Longest key name part and value name the store accepts (as Windows).
constexpr size_t kMaxKeyPart = 255;
constexpr size_t kMaxValueName = 16383;
// Deepest key the store accepts: parts below the hive (as Windows).
constexpr size_t kMaxKeyDepth = 512;

// Case folding for comparisons: ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals become small letters; other bytes pass unchanged, and
// invalid UTF-8 passes byte for byte.
std::string FoldCase(const std::string& text);

// Splits "Software\Orvale\CommServer" at "\"; empty parts (a leading,
// trailing or doubled "\") are dropped.
std::vector<std::string> SplitPath(const std::string& path);
// As SplitPath; false when a part is too long or holds a NUL, or when there
// are more than kMaxKeyDepth parts.
bool SplitPathChecked(const std::string& path, std::vector<std::string>* parts);
// The folded parts joined with "\": the lookup form of a key.
std::string JoinFolded(const std::vector<std::string>& parts);
// Value names may be empty (the default value) but hold no NUL.
bool ValidValueName(const std::string& name);

}  // namespace platform::registry
