/*
 * Table-driven checks of SplitQuoted and GetIndexInList, each case printing its text or
 * description on failure. The split cases cover quotes that span delimiters, an unclosed quote,
 * empty fields, a quote in mid-field and a two-character delimiter. The index cases cover each
 * matching pass and which one takes precedence.
 */
#include "common/lists.h"

#include <gtest/gtest.h>

namespace common {
namespace {

using Fields = std::vector<std::string>;

TEST(Lists, SplitQuoted) {
  struct Case {
    const char* text;
    const char* delimiter;
    Fields want;
  } cases[] = {
      {"\"a,b\",c", ",", {"a,b", "c"}},
      {"a,b,c", ",", {"a", "b", "c"}},
      {"x,\"a,b,c\",d", ",", {"x", "a,b,c", "d"}},
      {"\"whole\",x", ",", {"whole", "x"}},
      {"\"open,never,closed", ",", {"open,never,closed"}},
      {"\",x\",y", ",", {",x", "y"}},
      {"a,,b", ",", {"a", "", "b"}},
      {"a,", ",", {"a", ""}},
      {"mid\"dle,x", ",", {"mid\"dle", "x"}},
      {"\"a|b\"||c", "||", {"a|b", "c"}},
      {"\"a||b\"||c", "||", {"a||b", "c"}},
      {"", ",", {}},
      {"abc", "", {"abc"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitQuoted(c.text, c.delimiter), c.want) << c.text;
}

TEST(Lists, GetIndexInList) {
  const Fields ports = {"COM1", "COM3"};
  // The explicit length keeps the NUL and the bytes after it inside the entry.
  const Fields with_nul = {"COM1", std::string("COM3\0junk", 9)};
  const Fields ladder = {"com3x", "COM3", "com3"};
  struct Case {
    const char* what;
    const Fields& list;
    const char* text;
    bool exact_only;
    int32_t want;
  } cases[] = {
      {"ignoring case", ports, "com3", false, 1},
      {"exact case first", ladder, "com3", true, 2},
      {"ignoring case before containing", ladder, "COM3", false, 1},
      {"part before NUL", with_nul, "COM3", true, 1},
      {"contains, not exact", Fields{"COM13"}, "com3", false, -1},
      {"contains ignoring case", Fields{"COM13"}, "OM1", false, 0},
      {"exact only refuses containing", Fields{"COM13"}, "OM1", true, -1},
      {"empty list", Fields{}, "x", false, -1},
  };
  // "COM13" does not contain "com3", so even the loose pass finds nothing there, while "OM1" is
  // found ignoring case unless exact_only is set.
  for (const Case& c : cases) {
    EXPECT_EQ(GetIndexInList(c.list, c.text, c.exact_only), c.want) << c.what;
  }
}

}  // namespace
}  // namespace common
