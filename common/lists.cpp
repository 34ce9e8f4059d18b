/*
 * Splits delimited text while keeping quoted fields whole, and finds a string in a list through
 * successively looser matches. SplitQuoted first cuts at every delimiter, then glues back the
 * fields between an opening and a closing quote. GetIndexInList wraps FindIndex in debug entry and
 * exit lines.
 */
#include "common/lists.h"

#include "common/debug.h"
#include "platform/registry_path.h"

namespace common {
namespace {

bool StartsWithQuote(const std::string& field) { return !field.empty() && field.front() == '"'; }
bool EndsWithQuote(const std::string& field) { return !field.empty() && field.back() == '"'; }

// Four passes from strict to loose, and the first pass with any match wins. So an exact entry
// later in the list beats a case-folded one earlier: {"com3x","COM3","com3"} with "com3" gives 2.
int32_t FindIndex(const std::vector<std::string>& list, const std::string& text, bool exact_only) {
  using platform::registry::FoldCase;
  const auto size = static_cast<int32_t>(list.size());
  for (int32_t i = 0; i < size; ++i) {
    if (list[i] == text) return i;
  }
  for (int32_t i = 0; i < size; ++i) {
    // find gives npos when the entry has no NUL, and substr then takes the whole entry.
    if (list[i].substr(0, list[i].find('\0')) == text) return i;
  }
  const std::string folded = FoldCase(text);
  for (int32_t i = 0; i < size; ++i) {
    if (FoldCase(list[i]) == folded) return i;
  }
  if (exact_only) return -1;
  for (int32_t i = 0; i < size; ++i) {
    if (FoldCase(list[i]).find(folded) != std::string::npos) return i;
  }
  return -1;
}

}  // namespace

std::vector<std::string> SplitQuoted(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  if (delimiter.empty()) return {text};
  // "\"a,b\",c" first cuts into "\"a", "b\"" and "c".
  for (size_t start = 0;;) {
    const size_t at = text.find(delimiter, start);
    fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + delimiter.size();
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!StartsWithQuote(fields[i])) {
      out.push_back(fields[i]);
      continue;
    }
    std::string joined = fields[i];
    // A lone '"' opens a field; it does not close it as well.
    bool closed = joined.size() >= 2 && EndsWithQuote(joined);
    // Appends fields with their delimiters until one ends in a quote, or takes the rest when none
    // does.
    while (!closed && i + 1 < fields.size()) {
      joined += delimiter + fields[++i];
      closed = EndsWithQuote(fields[i]);
    }
    // The opening quote always goes, and the closing quote only when one was found: "\"a,b\""
    // becomes "a,b".
    joined.erase(0, 1);
    if (closed) joined.pop_back();
    out.push_back(joined);
  }
  return out;
}

int32_t GetIndexInList(const std::vector<std::string>& list, const std::string& text,
                       bool exact_only) {
  DebugOut("GetIndexInList", kDebugEntry);
  const int32_t index = FindIndex(list, text, exact_only);
  DebugOut("GetIndexInList", kDebugExit);
  return index;
}

}  // namespace common
