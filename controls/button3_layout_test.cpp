/*
 * Checks LayoutButton against a table of sizes with expected picture and caption positions, and
 * checks AccessKeyOf and CaptionText against a list of captions. Each table row becomes its own
 * test, named by its name field.
 */
#include "controls/button3_layout.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

// One row holds the LayoutButton arguments in order, then the expected picture and caption
// rectangles; only their left and top are compared.
struct LayoutCase {
  const char* name;
  int wc, hc, wi, hi, wl, hl, label_pos;
  bool has_caption;
  PixelRect picture;
  PixelRect caption;
};

class ButtonLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ButtonLayoutTable, PlacesPictureAndCaption) {
  const LayoutCase& c = GetParam();
  const ButtonLayout layout =
      LayoutButton(c.wc, c.hc, c.wi, c.hi, c.wl, c.hl, c.label_pos, c.has_caption);
  EXPECT_EQ(layout.caption_visible, c.has_caption);
  EXPECT_EQ(layout.picture.left, c.picture.left);
  EXPECT_EQ(layout.picture.top, c.picture.top);
  EXPECT_EQ(layout.picture.width, c.wi);
  // A hidden caption's position is not checked, so rows without a caption leave it empty.
  if (c.has_caption) {
    EXPECT_EQ(layout.caption.left, c.caption.left);
    EXPECT_EQ(layout.caption.top, c.caption.top);
  }
}

// The LabelPos 0 rows contrast a roomy button and a short one: at height 30 the centred column
// would start 5 pixels above the top, so it is clamped to 0, putting the caption at 0 + 24 + 3 =
// 27.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonLayoutTable,
    ::testing::Values(
        // 24-pixel picture and 13-pixel caption in a 50-pixel-high button: 5 from the top.
        LayoutCase{
            "AboveCaptionFivePixelsDown", 80, 50, 24, 24, 40, 13, 0, true, {28, 5}, {20, 32}},
        LayoutCase{
            "AboveCaptionNeverAboveTheTop", 80, 30, 24, 24, 40, 13, 0, true, {28, 0}, {20, 27}},
        LayoutCase{
            "UnknownPositionActsLikeZero", 80, 50, 24, 24, 40, 13, 7, true, {28, 5}, {20, 32}},
        LayoutCase{"PictureAtLeftEdge", 100, 30, 16, 16, 40, 13, 1, true, {5, 7}, {38, 8}},
        LayoutCase{"PictureLeftOfCaption", 100, 30, 16, 16, 40, 13, 2, true, {18, 7}, {38, 8}},
        LayoutCase{"PictureRightOfCaption", 100, 30, 16, 16, 40, 13, 3, true, {63, 7}, {22, 8}},
        LayoutCase{"NoCaptionCentresPicture", 100, 30, 16, 16, 40, 13, 1, false, {42, 7}, {}},
        LayoutCase{"PictureWiderThanButton", 10, 10, 16, 16, 0, 0, 0, false, {-3, -3}, {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& p) { return std::string(p.param.name); });

struct CaptionCase {
  const char* caption;
  char key;
  const char* shown;
};

TEST(Caption, AccessKeyAndShownText) {
  // "R&&&D" shows that a pair is consumed before the next marker is seen; "&1 and &2" shows that
  // only the first marker gives the key while both markers are removed.
  const CaptionCase cases[] = {
      {"&Open", 'O', "Open"},        {"Save &as", 'A', "Save as"}, {"R&&D", 0, "R&D"},
      {"R&&&D", 'D', "R&D"},         {"Trailing&", 0, "Trailing"}, {"", 0, ""},
      {"&1 and &2", '1', "1 and 2"},
  };
  for (const CaptionCase& c : cases) {
    EXPECT_EQ(AccessKeyOf(c.caption), c.key) << c.caption;
    EXPECT_EQ(CaptionText(c.caption), c.shown) << c.caption;
  }
}

}  // namespace
}  // namespace controls
