// The comm control's copy of the manager's table, kept from device records
// that name no table index.
#include "commctrl/known_phones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commctrl {
namespace {

// kK800Again differs from kK800 only in the baud rate field; kBtUnpaired and kBtPaired share an
// identity, the first without a port (COM0) and the second on COM7.
constexpr const char* kK800 = "COM5|Sony Ericsson|K800i|356480012345678|4|115200|3";
constexpr const char* kK800Again = "COM5|Sony Ericsson|K800i|356480012345678|4|460800|3";
constexpr const char* kBtUnpaired = "COM0|Sony Ericsson|W810i|0012EF345678|1032|0|3";
constexpr const char* kBtPaired = "COM7|Sony Ericsson|W810i|0012EF345678|8|115200|3";
constexpr const char* kNokia = "COM9|Nokia|6230i|351234567890123|1|115200|5";

// One call on the table: Known or Gone with text, and the return value it must give.
struct Step {
  enum Kind { kKnown, kGone } kind;
  const char* text;
  bool changed;
};

// name becomes the test's name; lines are the expected Lines() after every step has run in order.
struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> lines;
};

class KnownPhonesCases : public ::testing::TestWithParam<Case> {};

// Each case starts from an empty table, so row order reflects only its own steps.
TEST_P(KnownPhonesCases, RowsFollowTheRecords) {
  KnownPhones phones;
  for (const Step& s : GetParam().steps) {
    const bool changed = s.kind == Step::kKnown ? phones.Known(s.text) : phones.Gone(s.text);
    EXPECT_EQ(changed, s.changed) << s.text;
  }
  EXPECT_EQ(phones.Lines(), GetParam().lines);
}

// In APairedDeviceTakesOverItsPortlessRow, no row has port 7, so kBtPaired matches the COM0 row by
// identity and replaces it in place, ahead of kK800. In ANoticeForAnUnknownPortChangesNothing, the
// five-field notice names port 6 and identity "1", which match no row, so Gone returns false.
INSTANTIATE_TEST_SUITE_P(
    Table, KnownPhonesCases,
    ::testing::Values(
        Case{"FreeSlotsAreNotKept",
             {{Step::kKnown, "COM0||||0|0|0", false}, {Step::kKnown, kK800, true}},
             {kK800}},
        Case{"ARecordForAKnownPortReplacesItsRow",
             {{Step::kKnown, kK800, true},
              {Step::kKnown, kNokia, true},
              {Step::kKnown, kK800Again, true}},
             {kK800Again, kNokia}},
        Case{"APortlessDeviceIsKeptByItsIdentity",
             {{Step::kKnown, kBtUnpaired, true}, {Step::kKnown, kBtUnpaired, true}},
             {kBtUnpaired}},
        Case{"APairedDeviceTakesOverItsPortlessRow",
             {{Step::kKnown, kBtUnpaired, true},
              {Step::kKnown, kK800, true},
              {Step::kKnown, kBtPaired, true}},
             {kBtPaired, kK800}},
        Case{"ARemovalNoticeDropsTheRowOfItsPort",
             {{Step::kKnown, kK800, true},
              {Step::kKnown, kNokia, true},
              {Step::kGone, "COM5|Sony Ericsson|K800i|356480012345678|4", true}},
             {kNokia}},
        Case{"ARemovalNoticeOfAPortlessDeviceDropsItByIdentity",
             {{Step::kKnown, kBtUnpaired, true},
              {Step::kGone, "COM0|Sony Ericsson|W810i|0012EF345678|1032", true}},
             {}},
        Case{"ADisconnectEmptiesNamesAndIdentityButKeepsPortAndFlags",
             {{Step::kKnown, kK800, true},
              {Step::kGone, "COM5|Sony Ericsson|K800i|356480012345678|4|115200|3", true}},
             {"COM5||||4|0|3"}},
        Case{"ANoticeForAnUnknownPortChangesNothing",
             {{Step::kKnown, kK800, true}, {Step::kGone, "COM6|Nokia|6230i|1|4", false}},
             {kK800}},
        Case{"TextsThatAreNoDeviceRecordsAreIgnored",
             {{Step::kKnown, "COM5|Sony Ericsson", false},
              {Step::kGone, "COM5|x", false},
              {Step::kKnown, "", false}},
             {}}),
    [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

// Clear empties the table, and an empty table gives an empty text with no separator.
TEST(KnownPhonesTest, TextJoinsTheLinesWithCrLf) {
  KnownPhones phones;
  phones.Known(kK800);
  phones.Known(kNokia);
  EXPECT_EQ(phones.Text(), std::string(kK800) + "\r\n" + kNokia);
  phones.Clear();
  EXPECT_EQ(phones.Text(), "");
}

}  // namespace
}  // namespace commctrl
