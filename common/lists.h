// List helpers: a split that keeps quoted fields whole, and a tolerant
// index search.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

// Splits at every delimiter, then joins a field that starts with '"' with
// the following fields up to the first that ends with '"' (delimiters kept
// between them) and removes those quotes. An unclosed quote takes the rest.
// An empty text gives no fields; an empty delimiter gives the text whole.
std::vector<std::string> SplitQuoted(const std::string& text, const std::string& delimiter);

// Index of the entry that equals the text (exact case), else whose part
// before its first NUL equals it, else that equals it ignoring case, else
// (unless exact_only) that contains it ignoring case; -1 when none.
int32_t GetIndexInList(const std::vector<std::string>& list, const std::string& text,
                       bool exact_only);

}  // namespace common
