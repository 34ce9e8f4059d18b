/*
 * Checks how ComName formats numbers and how ParseComName reads names, using a table of text, rule
 * and expected number; each failure names the text and the rule.
 */
#include "platform/com_name.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ComName, FormatsTheNumber) {
  EXPECT_EQ(ComName(5), "COM5");
  EXPECT_EQ(ComName(65535), "COM65535");
}

TEST(ComName, ParsesByRule) {
  struct Case {
    const char* text;
    ComNameRule rule;
    std::optional<int32_t> number;
  };
  // Under kExact, leading zeros are accepted ("cOm007" is 7), but 0, signs, trailing letters and
  // numbers past 65535 are not. Under kLeadingNumber the prefix without a number still yields 0,
  // and text without the prefix stays nullopt.
  const Case cases[] = {
      {"COM5", ComNameRule::kExact, 5},
      {"com12", ComNameRule::kExact, 12},
      {"cOm007", ComNameRule::kExact, 7},
      {"COM65535", ComNameRule::kExact, 65535},
      {"COM65536", ComNameRule::kExact, std::nullopt},
      {"COM99999999999999999999", ComNameRule::kExact, std::nullopt},
      {"COM0", ComNameRule::kExact, std::nullopt},
      {"COM", ComNameRule::kExact, std::nullopt},
      {"COM5x", ComNameRule::kExact, std::nullopt},
      {"COM-5", ComNameRule::kExact, std::nullopt},
      {"5", ComNameRule::kExact, std::nullopt},
      {"LPT1", ComNameRule::kExact, std::nullopt},
      {"", ComNameRule::kExact, std::nullopt},
      {"COM3x", ComNameRule::kLeadingNumber, 3},
      {"com4", ComNameRule::kLeadingNumber, 4},
      {"COM", ComNameRule::kLeadingNumber, 0},
      {"COMx", ComNameRule::kLeadingNumber, 0},
      {"4711", ComNameRule::kLeadingNumber, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseComName(c.text, c.rule), c.number)
        << '"' << c.text << "\" read " << (c.rule == ComNameRule::kExact ? "exactly" : "leniently");
  }
}

}  // namespace
}  // namespace platform
