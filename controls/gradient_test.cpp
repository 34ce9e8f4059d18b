/*
 * Checks the gradient arithmetic. A table of row cases, each with a spec, a row count, a row and
 * its expected colour, runs through GradientRows. Separate tests cover non-positive counts,
 * per-channel blending, the minimum segment end and filling a pixel buffer. FourGreys uses greys
 * 0, 33, 99 and 201, so at 33 % and 66 % of 100 rows the steps are whole: 1, 2 and 3 per row.
 */
#include "controls/gradient.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

constexpr Colorref Grey(int level) { return Rgb(level, level, level); }

GradientSpec FourGreys(int pos_mid, int pos_mid2) {
  GradientSpec spec;
  spec.top = Grey(0);
  spec.mid = Grey(33);
  spec.mid2 = Grey(99);
  spec.bottom = Grey(201);
  spec.pos_mid = pos_mid;
  spec.pos_mid2 = pos_mid2;
  return spec;
}

struct RowCase {
  const char* name;
  GradientSpec spec;
  int rows;
  int row;
  Colorref expected;
};

class GradientRowColour : public ::testing::TestWithParam<RowCase> {};

TEST_P(GradientRowColour, MatchesTheSegmentFormula) {
  const RowCase& c = GetParam();
  const std::vector<Colorref> rows = GradientRows(c.rows, c.spec);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(c.rows));
  // On a mismatch the actual colour is printed in hex.
  EXPECT_EQ(rows[c.row], c.expected) << std::hex << "got 0x" << rows[c.row];
}

// Traces: equal ends put both at round(2.97) = 3 of 9 rows, so row 3 is 99 + 102 / 6 = 116. Ends 6
// and 2 of 10 rows give row 1 = 33 / 6 = 5.5 → 6 and row 2 = 99 + 102 / 8 = 111.75 → 112. At 50 %
// of 5 rows both ends are round(2.5) = 3, so row 2 is 2 × 33 / 3 = 22.
INSTANTIATE_TEST_SUITE_P(
    Table, GradientRowColour,
    ::testing::Values(
        // Default colours: white at the top, towards &HE0E0E0 (255 − 3.1 × i).
        RowCase{"DefaultFirstRowWhite", GradientSpec{}, 10, 0, 0xFFFFFF},
        RowCase{"DefaultMiddleRowRoundsHalfUp", GradientSpec{}, 10, 5, Grey(240)},
        RowCase{"DefaultLastRowOneStepShortOfBottom", GradientSpec{}, 10, 9, Grey(227)},
        RowCase{"OneMiddleColourIsIgnored", GradientSpec{Grey(0), Grey(100), Grey(77), 0, 33, 33},
                10, 5, Grey(50)},
        // Three segments at 33 % and 66 % of 100 rows: i, 33 + 2k, 99 + 3k.
        RowCase{"FirstSegmentStartsAtTop", FourGreys(33, 66), 100, 0, Grey(0)},
        RowCase{"FirstSegmentLastRow", FourGreys(33, 66), 100, 32, Grey(32)},
        RowCase{"SecondSegmentCountsFromOne", FourGreys(33, 66), 100, 33, Grey(35)},
        RowCase{"SecondSegmentEndsOnMid2", FourGreys(33, 66), 100, 65, Grey(99)},
        RowCase{"ThirdSegmentCountsFromOne", FourGreys(33, 66), 100, 66, Grey(102)},
        RowCase{"ThirdSegmentEndsOnBottom", FourGreys(33, 66), 100, 99, Grey(201)},
        // Equal ends: no second segment; the light top meets the third in an edge.
        RowCase{"EqualEndsSkipSecondSegment", FourGreys(33, 33), 9, 3, Grey(116)},
        // A second end before the first: the last segment takes the shared rows.
        RowCase{"SecondEndBeforeFirstKeepsTopRows", FourGreys(60, 20), 10, 1, Grey(6)},
        RowCase{"SecondEndBeforeFirstLastSegmentWins", FourGreys(60, 20), 10, 2, Grey(112)},
        RowCase{"SegmentEndsRoundHalvesUp", FourGreys(50, 50), 5, 2, Grey(22)}),
    [](const ::testing::TestParamInfo<RowCase>& p) { return std::string(p.param.name); });

TEST(GradientRows, NoRowsForNonPositiveCount) {
  EXPECT_TRUE(GradientRows(0, GradientSpec{}).empty());
  EXPECT_TRUE(GradientRows(-3, GradientSpec{}).empty());
}

TEST(GradientRows, ChannelsAreBlendedSeparately) {
  GradientSpec spec;
  spec.top = Rgb(255, 0, 100);
  spec.bottom = Rgb(0, 255, 100);
  const std::vector<Colorref> rows = GradientRows(4, spec);
  EXPECT_EQ(rows[2], Rgb(128, 128, 100));  // 255 − 127.5 and 127.5, both rounded up
}

// With 1 row, 33 % gives round(0.33) = 0, which becomes 1 only when minimum_end is 1.
TEST(SegmentEnds, MinimumEndAppliesToTinyCounts) {
  const GradientSpec spec = FourGreys(33, 66);
  EXPECT_EQ(SegmentEndsFor(1, spec, 0).first, 0);
  EXPECT_EQ(SegmentEndsFor(1, spec, 1).first, 1);
  EXPECT_EQ(SegmentEndsFor(1, spec, 1).second, 1);
  EXPECT_EQ(SegmentEndsFor(203, spec, 1).first, 67);
  EXPECT_EQ(SegmentEndsFor(203, spec, 1).second, 134);
}

// Four rows from 0 to 200: row y is 200 × y / 4 = 50y.
TEST(SetColorsInBmp, EveryPixelOfARowTakesTheRowColour) {
  PixelBuffer bitmap(3, 4, 0x123456);
  GradientSpec spec;
  spec.top = Grey(0);
  spec.bottom = Grey(200);
  SetColorsInBmp(bitmap, spec);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.At(x, y), Grey(50 * y)) << x << "," << y;
  }
}

// A width of −2 becomes 0, so 0 × 5 pixels are allocated and no row is written.
TEST(SetColorsInBmp, EmptyBitmapIsLeftAlone) {
  PixelBuffer bitmap(-2, 5, 0);
  SetColorsInBmp(bitmap, GradientSpec{});
  EXPECT_EQ(bitmap.width, 0);
  EXPECT_TRUE(bitmap.pixels.empty());
}

}  // namespace
}  // namespace controls
