/*
 * Builds ShapeGrad3 objects and calls the slanted-band helpers directly, then checks the stored
 * properties, the chosen gradient bitmap, the layout rectangles, the band lists and the pixels
 * from Render(). Each shape gets its size only through Resize, so the tests resize before reading
 * pixels, bands or rectangles. DrawCount() is read before and after a call to tell setters that
 * recompute from those that only store. Expected pixel values come from the gradient arithmetic,
 * with the interpolation shown beside each check.
 */
#include "controls/shape_grad3.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

// Equal red, green and blue, so a value between two greys can be checked with a single level.
constexpr Colorref Grey(int level) { return Rgb(level, level, level); }

// A 10x20 Normal shape runs from 255 to 224 (0xE0), a span of 31, so row y is about 255 − y × 31 /
// 20, rounded to the nearest level.
TEST(ShapeGrad3, DefaultsAreAWhiteToLightGreyGradientWithABorder) {
  ShapeGrad3 shape;
  EXPECT_EQ(shape.PosColorMid_(), 33);
  EXPECT_EQ(shape.PosColorMid2_(), 33);
  EXPECT_TRUE(shape.AutoRedraw());
  EXPECT_EQ(shape.ColorTop(), 0xFFFFFFu);
  EXPECT_EQ(shape.ColorBottom(), 0xE0E0E0u);
  EXPECT_EQ(shape.ColorMid(), 0u);
  EXPECT_EQ(shape.ColorMid2(), 0u);
  EXPECT_EQ(shape.linewidth(), 1);
  EXPECT_EQ(shape.Angle(), 0);
  EXPECT_EQ(shape.BorderStyle(), tBorder::Normal);

  // A border colour unlike both gradient greys makes every border pixel easy to tell apart from
  // the fill.
  shape.SetBorderColor(Rgb(1, 2, 3));
  shape.Resize(10, 20);
  const PixelBuffer pixels = shape.Render();
  ASSERT_EQ(pixels.width, 10);
  ASSERT_EQ(pixels.height, 20);
  EXPECT_EQ(pixels.At(4, 1), Grey(253));   // 255 − 1 × 31 / 20 = 253.45
  EXPECT_EQ(pixels.At(4, 10), Grey(240));  // 239.5 rounds up
  EXPECT_EQ(pixels.At(4, 18), Grey(227));  // 227.1
  // Rows 0 and 19 and columns 0 and 9 are all border colour, corners included, so the Normal style
  // cuts no corner.
  for (int x = 0; x < 10; ++x) {
    EXPECT_EQ(pixels.At(x, 0), Rgb(1, 2, 3));
    EXPECT_EQ(pixels.At(x, 19), Rgb(1, 2, 3));
  }
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(pixels.At(0, y), Rgb(1, 2, 3));
    EXPECT_EQ(pixels.At(9, y), Rgb(1, 2, 3));
  }
}

// One row of the bitmap-choice table; `name` becomes the test name through the lambda in the
// instantiation.
struct BitmapCase {
  const char* name;
  int height;
  int angle;
  GradientBitmap expected;
};

class ShapeBitmapChoice : public ::testing::TestWithParam<BitmapCase> {};

// With angle 0 only the height decides; any nonzero angle, negative too, shows slanted bands and
// no bitmap.
TEST_P(ShapeBitmapChoice, FollowsHeightAndAngle) {
  const BitmapCase& c = GetParam();
  ShapeGrad3 shape;
  shape.SetAngle(c.angle);
  shape.Resize(40, c.height);
  EXPECT_EQ(shape.BitmapInUse(), c.expected);
}

// 255 and 256 sit on either side of kLargeBitmapMinHeight, so the threshold is pinned from both
// sides.
INSTANTIATE_TEST_SUITE_P(
    Table, ShapeBitmapChoice,
    ::testing::Values(BitmapCase{"Height300Large", 300, 0, GradientBitmap::Large},
                      BitmapCase{"Height200Small", 200, 0, GradientBitmap::Small},
                      BitmapCase{"Height255Small", 255, 0, GradientBitmap::Small},
                      BitmapCase{"Height256Large", 256, 0, GradientBitmap::Large},
                      BitmapCase{"AngleHidesBitmaps", 200, 10, GradientBitmap::None},
                      BitmapCase{"NegativeAngleHidesBitmaps", 300, -4, GradientBitmap::None}),
    [](const ::testing::TestParamInfo<BitmapCase>& p) { return std::string(p.param.name); });

// Expected RoundInset() and bitmap rectangle for one style and height; the rectangle's top is not
// compared.
struct InsetCase {
  const char* name;
  tBorder style;
  int height;
  int inset;
  PixelRect bitmap;  // for a control 50 pixels wide
};

class ShapeRoundInset : public ::testing::TestWithParam<InsetCase> {};

// The table fixes exact numbers: the styles with a line make the bitmap narrower, NoneRound at 20
// high gives 2 columns per side, Round gives 3 at 36 high and 4 at 37, and the tall bitmap at 300
// has no inset.
TEST_P(ShapeRoundInset, DependsOnStyleAndHeight) {
  const InsetCase& c = GetParam();
  ShapeGrad3 shape;
  shape.SetBorderStyle(c.style);
  shape.Resize(50, c.height);
  EXPECT_EQ(shape.RoundInset(), c.inset);
  const PixelRect rect = shape.BitmapRect();
  EXPECT_EQ(rect.left, c.bitmap.left);
  EXPECT_EQ(rect.width, c.bitmap.width);
  EXPECT_EQ(rect.height, c.bitmap.height);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShapeRoundInset,
    ::testing::Values(InsetCase{"NoneFullWidth", tBorder::None, 20, 0, {0, 0, 50, 20}},
                      InsetCase{"NormalOnePixelNarrower", tBorder::Normal, 20, 0, {0, 0, 49, 20}},
                      InsetCase{"NoneRoundInsetTwo", tBorder::NoneRound, 20, 2, {2, 0, 46, 20}},
                      InsetCase{"RoundLowInsetThree", tBorder::Round, 36, 3, {3, 0, 44, 36}},
                      InsetCase{"Round37HighInsetFour", tBorder::Round, 37, 4, {4, 0, 42, 37}},
                      InsetCase{
                          "RoundTallBitmapHasNoInset", tBorder::Round, 300, 0, {0, 0, 47, 300}}),
    [](const ::testing::TestParamInfo<InsetCase>& p) { return std::string(p.param.name); });

// The gradient runs from grey 0 to grey 100 over 10 rows, so row y is grey 10 × y; pixels cut off
// at a corner show BackColor. The bottom-right corner mirrors the top-left one: column 9 ends
// after row 7 and column 8 after row 8.
TEST(ShapeGrad3, NoneRoundCutsTheCornersToTheBackground) {
  ShapeGrad3 shape;
  shape.SetBackColor(Rgb(9, 9, 9));
  shape.SetColorTop(Grey(0));
  shape.SetColorBottom(Grey(100));
  shape.SetBorderStyle(tBorder::NoneRound);
  shape.Resize(10, 10);
  const PixelBuffer pixels = shape.Render();
  // Column 0 starts two rows down, column 1 one row down, column 2 at the top.
  EXPECT_EQ(pixels.At(0, 0), Rgb(9, 9, 9));
  EXPECT_EQ(pixels.At(0, 1), Rgb(9, 9, 9));
  EXPECT_EQ(pixels.At(0, 2), Grey(20));
  EXPECT_EQ(pixels.At(1, 0), Rgb(9, 9, 9));
  EXPECT_EQ(pixels.At(1, 1), Grey(10));
  EXPECT_EQ(pixels.At(2, 0), Grey(0));
  EXPECT_EQ(pixels.At(9, 7), Grey(70));
  EXPECT_EQ(pixels.At(9, 8), Rgb(9, 9, 9));
  EXPECT_EQ(pixels.At(8, 8), Grey(80));
  EXPECT_EQ(pixels.At(8, 9), Rgb(9, 9, 9));
}

// With inset 3 the border runs diagonally through (0,3), (1,2), (2,1) and (3,0) at the top left,
// and through (11,8) and (10,9) at the bottom right. Pixels beyond those diagonals keep BackColor,
// and an inner pixel such as (5,5) is fill, not border.
TEST(ShapeGrad3, RoundBorderFollowsTheCutCorners) {
  ShapeGrad3 shape;
  shape.SetBackColor(Rgb(9, 9, 9));
  shape.SetBorderColor(Rgb(200, 0, 0));
  shape.SetBorderStyle(tBorder::Round);
  shape.Resize(12, 12);  // inset 3
  const PixelBuffer pixels = shape.Render();
  const Colorref border = Rgb(200, 0, 0);
  EXPECT_EQ(pixels.At(0, 0), Rgb(9, 9, 9));
  EXPECT_EQ(pixels.At(0, 3), border);
  EXPECT_EQ(pixels.At(1, 2), border);
  EXPECT_EQ(pixels.At(2, 1), border);
  EXPECT_EQ(pixels.At(3, 0), border);
  EXPECT_EQ(pixels.At(11, 8), border);
  EXPECT_EQ(pixels.At(10, 9), border);
  EXPECT_EQ(pixels.At(11, 11), Rgb(9, 9, 9));
  EXPECT_NE(pixels.At(5, 5), border);
}

// Normal has a border line, so the bands start one pixel down and each one lies 3 pixels below the
// one before.
TEST(SlantedBands, TallControlGetsThickerBandsAndNoMoreThanAbout256) {
  // Angle 10 and 600 pixels: 609 rows, bands of 3, 203 of them.
  const BandGeometry geometry = SlantedBandGeometry(600, 10, 1);
  EXPECT_EQ(geometry.band_height, 3);
  EXPECT_EQ(geometry.band_count, 203);
  const std::vector<Band> bands = SlantedBands(600, 10, 1, tBorder::Normal, GradientSpec{});
  ASSERT_EQ(bands.size(), 203u);
  EXPECT_EQ(bands.front().y_left, 1);
  EXPECT_EQ(bands.back().y_left, 1 + 202 * 3);
  EXPECT_EQ(bands.front().height, 3);
}

// Inputs to SlantedBandGeometry and the band height and count it must return.
struct GeometryCase {
  const char* name;
  int height;
  int angle;
  int linewidth;
  int band_height;
  int band_count;
};

class SlantedGeometry : public ::testing::TestWithParam<GeometryCase> {};

// Worked rows from the table: 100 + 10 − 1 = 109 rows gives 110 bands of 1, or 28 bands of 4. 246
// high gives exactly 255 rows and keeps the line width. 247 high gives 256 rows, where line width
// 5 is replaced by a computed height of 1 with 256 bands. A line width of 0 acts as 1. Height 1
// with angle −5 covers no rows and gives 0 bands.
TEST_P(SlantedGeometry, MatchesRowsOverBandHeight) {
  const GeometryCase& c = GetParam();
  const BandGeometry geometry = SlantedBandGeometry(c.height, c.angle, c.linewidth);
  EXPECT_EQ(geometry.band_height, c.band_height);
  EXPECT_EQ(geometry.band_count, c.band_count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlantedGeometry,
    ::testing::Values(GeometryCase{"ThinBands", 100, 10, 1, 1, 110},
                      GeometryCase{"LinewidthSetsBandHeight", 100, 10, 4, 4, 28},
                      GeometryCase{"Exactly255RowsKeepLinewidth", 246, 10, 1, 1, 256},
                      GeometryCase{"Past255RowsComputeBandHeight", 247, 10, 5, 1, 256},
                      GeometryCase{"ZeroLinewidthCountsAsOne", 20, 5, 0, 1, 25},
                      GeometryCase{"NothingToCover", 1, -5, 1, 1, 0}),
    [](const ::testing::TestParamInfo<GeometryCase>& p) { return std::string(p.param.name); });

// Round draws bands 1..n (n = 110), while NoneRound adds bands 0 and n + 1, giving 112 one-pixel
// bands at y 0 through 111.
TEST(SlantedBands, BorderlessStyleDrawsTwoMoreBandsFromTheTop) {
  const std::vector<Band> with_line = SlantedBands(100, 10, 1, tBorder::Round, GradientSpec{});
  const std::vector<Band> without = SlantedBands(100, 10, 1, tBorder::NoneRound, GradientSpec{});
  EXPECT_EQ(with_line.size(), 110u);
  ASSERT_EQ(without.size(), 112u);
  EXPECT_EQ(without.front().y_left, 0);
  EXPECT_EQ(without.back().y_left, 111);
}

TEST(SlantedBands, ThreeSegmentsEndAtLeastAtTheFirstBand) {
  GradientSpec spec;
  spec.top = Grey(10);
  spec.mid = Grey(50);
  spec.mid2 = Grey(90);
  spec.bottom = Grey(130);
  spec.pos_mid = 10;
  spec.pos_mid2 = 10;
  // Height 2, angle 1: two rows, n = 3; 3 / 100 × 10 rounds to 0, raised to 1.
  const std::vector<Band> bands = SlantedBands(2, 1, 1, tBorder::Normal, spec);
  // Band 1 already lies in the third segment, from mid2 (90) towards bottom (130), and the first
  // middle colour, grey 50, appears in no band.
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(bands[0].colour, Grey(10));
  EXPECT_EQ(bands[1].colour, Grey(110));  // 90 + 1 × 40 / 2
  EXPECT_EQ(bands[2].colour, Grey(130));
}

// With width 3 and angle 2, each column to the right shows the next band down on the same row, so
// pixel (x, y) lies in band x + y. The 0 to 60 gradient over n = 6 steps gives that band grey 10 ×
// (x + y).
TEST(ShapeGrad3, SlantedBandsRiseByTheAngleAcrossTheControl) {
  ShapeGrad3 shape;
  shape.SetBorderStyle(tBorder::None);
  shape.SetColorTop(Grey(0));
  shape.SetColorBottom(Grey(60));
  shape.SetAngle(2);
  shape.Resize(3, 4);
  // 5 rows, n = 6, bands 0..7 at y 0..7 with colour 10 × band.
  ASSERT_EQ(shape.Bands().size(), 8u);
  const PixelBuffer pixels = shape.Render();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixels.At(x, y), Grey(10 * (x + y))) << x << "," << y;
  }
}

// Height 100 gives 109 rows and 110 bands; height 50 gives 59 rows and 60 bands, so a smaller
// drawing trims the list instead of keeping the old tail.
TEST(ShapeGrad3, SmallerDrawingDropsLeftOverBandsAndClearRemovesAll) {
  ShapeGrad3 shape;
  shape.SetAngle(10);
  shape.Resize(30, 100);
  EXPECT_EQ(shape.Bands().size(), 110u);
  shape.Resize(30, 50);
  EXPECT_EQ(shape.Bands().size(), 60u);
  shape.Clear();
  EXPECT_TRUE(shape.Bands().empty());
}

// SetAutoRedraw2(false) switches off redrawing without redrawing, so the resize leaves both the
// bands and DrawCount untouched. SetAutoRedraw(true) then redraws at once for the 50-pixel height.
TEST(ShapeGrad3, AutoRedrawOffKeepsTheOldBands) {
  ShapeGrad3 shape;
  shape.SetAngle(10);
  shape.Resize(30, 100);
  shape.SetAutoRedraw2(false);
  const std::uint64_t before = shape.DrawCount();
  shape.Resize(30, 50);
  EXPECT_EQ(shape.Bands().size(), 110u);
  EXPECT_EQ(shape.DrawCount(), before);
  shape.SetAutoRedraw(true);
  EXPECT_EQ(shape.Bands().size(), 60u);
}

// The bottom colour 0x9A9A9A (grey 154) is pinned as a literal, while top and mid are checked
// against LightenColor.
TEST(ShapeGrad3, SelColorsSetsFourColoursAndRedraws) {
  ShapeGrad3 shape;
  shape.Resize(20, 30);
  const std::uint64_t before = shape.DrawCount();
  shape.SetSelColors(0x808080);  // dark: R + G + B = 384
  EXPECT_EQ(shape.ColorTop(), LightenColor(0x808080, 0.3));
  EXPECT_EQ(shape.ColorMid(), LightenColor(0x808080, 0.1));
  EXPECT_EQ(shape.ColorMid2(), 0x808080u);
  EXPECT_EQ(shape.ColorBottom(), 0x9A9A9Au);
  EXPECT_GT(shape.DrawCount(), before);
  // 30 rows at 33 %: rows 0..9 towards ColorMid, 10 onwards from the base.
  const PixelBuffer pixels = shape.Render();
  EXPECT_EQ(pixels.At(5, 1), Grey(164));   // 166 + 1 × (141 − 166) / 10 = 163.5
  // Row 10 is the first row of the third segment, from the base 128 towards the bottom 154 over 20
  // rows.
  EXPECT_EQ(pixels.At(5, 10), Grey(129));  // 128 + 26 / 20
}

// A repeated base colour is skipped; SetColorTop counts as a single colour set, so the same base
// then redraws and puts back the derived top colour.
TEST(ShapeGrad3, SameSelColorsIsSkippedUnlessASingleColourWasSetSince) {
  ShapeGrad3 shape;
  shape.Resize(20, 30);
  shape.SetSelColors(0x2060A0);
  const std::uint64_t first = shape.DrawCount();
  shape.SetSelColors(0x2060A0);
  EXPECT_EQ(shape.DrawCount(), first);

  shape.SetColorTop(0x123456);
  const std::uint64_t after_top = shape.DrawCount();
  shape.SetSelColors(0x2060A0);
  EXPECT_GT(shape.DrawCount(), after_top);
  EXPECT_EQ(shape.ColorTop(), SelColorsFor(0x2060A0).top);
}

// Setting the current values again does not redraw; one real change redraws exactly once.
TEST(ShapeGrad3, SettingTheSameTopOrBottomColourDoesNotRedraw) {
  ShapeGrad3 shape;
  shape.Resize(20, 30);
  const std::uint64_t before = shape.DrawCount();
  shape.SetColorTop(ShapeGrad3::kDefaultColorTop);
  shape.SetColorBottom(ShapeGrad3::kDefaultColorBottom);
  EXPECT_EQ(shape.DrawCount(), before);
  shape.SetColorBottom(0x000000);
  EXPECT_EQ(shape.DrawCount(), before + 1);
}

// SetColorMid and SetColorMid2 only store their colours; the pixels change only after RedrawIt.
TEST(ShapeGrad3, MiddleColoursShowOnlyAfterTheNextRedraw) {
  ShapeGrad3 shape;
  shape.SetBorderStyle(tBorder::None);
  shape.Resize(4, 30);
  const PixelBuffer before = shape.Render();
  shape.SetColorMid(Rgb(255, 0, 0));
  shape.SetColorMid2(Rgb(0, 0, 255));
  EXPECT_EQ(shape.Render().pixels, before.pixels);
  shape.RedrawIt();
  const PixelBuffer after = shape.Render();
  EXPECT_NE(after.pixels, before.pixels);
  // Rows 10 onwards run from the second middle colour towards the bottom.
  EXPECT_EQ(after.At(0, 10), Rgb(11, 11, 253));  // c + 1 × (224 − c) / 20
}

// After SetImageBack neither a colour change nor RedrawIt computes anything. The shape shows no
// bitmap, and the area renders in BackColor for the view's picture.
TEST(ShapeGrad3, ImageBackStopsGradientWork) {
  ShapeGrad3 shape;
  shape.SetBackColor(Rgb(7, 7, 7));
  shape.SetBorderStyle(tBorder::None);
  shape.Resize(5, 5);
  shape.SetImageBack();
  const std::uint64_t before = shape.DrawCount();
  shape.SetColorTop(0x000000);
  shape.RedrawIt();
  EXPECT_EQ(shape.DrawCount(), before);
  EXPECT_EQ(shape.BitmapInUse(), GradientBitmap::None);
  const PixelBuffer pixels = shape.Render();
  EXPECT_EQ(pixels.At(2, 2), Rgb(7, 7, 7));
}

// The middle colours are set while the shape uses the small bitmap; growing to 300 switches to the
// tall one, which must be computed with the current colours. With both middle positions at 33 %,
// the second segment is empty and row 99 starts straight at mid2.
TEST(ShapeGrad3, GrowingToTheTallBitmapComputesItsGradient) {
  ShapeGrad3 shape;
  shape.SetBorderStyle(tBorder::None);
  shape.Resize(4, 100);
  shape.SetColorMid(Rgb(255, 0, 0));
  shape.SetColorMid2(Rgb(0, 0, 255));
  shape.Resize(4, 300);
  const PixelBuffer pixels = shape.Render();
  // 300 / 100 × 33 = 99: row 98 ends the first segment, row 99 starts the third.
  EXPECT_EQ(pixels.At(0, 98), Rgb(255, 3, 3));
  EXPECT_EQ(pixels.At(0, 99), Rgb(1, 1, 255));
}

}  // namespace
}  // namespace controls
