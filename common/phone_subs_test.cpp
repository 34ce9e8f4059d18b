/*
 * Table tests for the three phone-name functions; each row pairs an input with its expected
 * result, and the input is streamed into the failure message so that a failing row can be
 * identified.
 */
#include "common/phone_subs.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Rows naming several makers check the precedence: "Samsung by Apple" gives Samsung because
// Samsung is tested first, and "SonyEricsson" needs no blank between the words.
TEST(PhoneSubs, GetPhoneTypeFirstMakerWins) {
  struct Case {
    const char* text;
    int32_t code;
  } cases[] = {
      {"Sony Ericsson", kPhoneSonyEricsson},
      {"SonyEricsson", kPhoneSonyEricsson},
      {"ERICSSON", kPhoneEricsson},
      {"Sony", kPhoneSony},
      {"samsung", kPhoneSamsung},
      {"BenQ-Siemens", kPhoneBenQ},
      {"Gigaset", kPhoneGigaset},
      {"Siemens Gigaset", kPhoneSiemens},
      {"Nokia 6230i", kPhoneNokia},
      {"Motorola V3", kPhoneMotorola},
      {"LG Electronics Inc.", kPhoneLG},
      {"Bulgaria Telecom", kPhoneLG},  // "lg" inside a word counts
      {"Apple Inc.", kPhoneApple},
      {"Samsung by Apple", kPhoneSamsung},
      {"Generic modem", kPhoneUnknown},
      {"", kPhoneUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(GetPhoneType(c.text), c.code) << c.text;
}

// The rows trace the step order. For "Nokia\Nokia\Nokia", the single pass collapses the first pair
// to "Nokia\" and appends the remaining "\Nokia" untouched, leaving two backslashes. "SAMSUNG
// GT-I9000" keeps "GT-I" because only mixed-case "Samsung" triggers that step.
TEST(PhoneSubs, NormalizeDeviceName) {
  struct Case {
    const char* text;
    bool blanks;
    const char* want;
  } cases[] = {
      {"", true, ""},
      {"Nokia\\Nokia 6230i", false, "Nokia\\6230i"},
      {"Nokia\\Nokia 6230i", true, "Nokia 6230i"},
      {"Nokia Nokia 6230i", false, "Nokia 6230i"},
      {"Sony Ericsson\\Sony Ericsson K800i", true, "Sony Ericsson K800i"},
      {"SONY ERICSSON SONY ERICSSON K750", false, "SONY ERICSSON K750"},
      {"Sony Ericsson\\ K800i", false, "Sony Ericsson\\K800i"},
      {"SAMSUNG\\SAMSUNG SGH-E250", false,
       "SAMSUNG\\ SGH-E250"},  // "\ " is tidied before this step
      {"SAMSUNG ELECTRONICS CORPORATION SGH-E250", true, "Samsung SGH-E250"},
      {"Samsung ELECTRONICS CORPORATION\\SGH-E250", true, "Samsung SGH-E250"},
      {"Samsung GT-I9000", false, "Samsung I9000"},
      {"SAMSUNG GT-I9000", false, "SAMSUNG GT-I9000"},
      {"Gigaset Communications GmbH SL400", true, "Gigaset SL400"},
      {"a   b", false, "a  b"},  // one pass: three blanks become two
      {"Nokia\\Nokia\\Nokia", false, "Nokia\\\\Nokia"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeDeviceName(c.text, c.blanks), c.want) << c.text << " blanks=" << c.blanks;
  }
}

// Rows cover containment order (the whole of "LG Electronics Inc." goes), a maker inside a word
// ("KGLG1"), and a text holding only a maker and blanks, which trims to "".
TEST(PhoneSubs, CleanModel) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Sony Ericsson K800i", "K800i"},
      {"SAMSUNG SGH-E250", "SGH-E250"},
      {"Samsung ELECTRONICS CORPORATION GT-I9000", "GT-I9000"},
      {"Nokia 6230i", "6230i"},
      {"KGLG1", "KG1"},
      {"LG Electronics Inc. KU990", "KU990"},
      {"  Motorola  ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanModel(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace common
