/*
 * Checks the colour routines against a table of worked cases, each row naming its own instantiated
 * test. Then it checks SelColorsFor's four stops for a light and a dark base, and the exact 444
 * threshold.
 */
#include "controls/color_routines.h"

#include <gtest/gtest.h>

namespace controls {
namespace {

struct ColourCase {
  const char* name;
  // Points at any of the three (colour, factor) routines, so one table covers them all.
  Colorref (*routine)(Colorref, double);
  Colorref colour;
  double factor;
  Colorref expected;
};

class ColourRoutines : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRoutines, GiveTheExpectedColour) {
  const ColourCase& c = GetParam();
  // On failure the message shows both colours in hex.
  EXPECT_EQ(c.routine(c.colour, c.factor), c.expected)
      << std::hex << "got 0x" << c.routine(c.colour, c.factor) << ", expected 0x" << c.expected;
}

// Worked rows: 0x80 × 1.2 = 153.6 rounds to 0x9A. Halving 1, 3 and 5 gives 0.5, 1.5 and 2.5, which
// round to 1, 2 and 3. At the 128 split, 127 × 0.5 = 63.5 gives 64, while 128 gives 255 − 127 ×
// 0.5 = 191.5, so 192. Rgb(130, 0, 0) at factor 3 gives 255 − 125 × 3 = −120, clamped to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourRoutines,
    ::testing::Values(
        ColourCase{"ScaleMidGreyBrighter", ScaleColor, 0x808080, 1.2, 0x9A9A9A},
        ColourCase{"ScaleLightGreyClampsToWhite", ScaleColor, 0xF0F0F0, 1.2, 0xFFFFFF},
        ColourCase{"ScaleEachChannelAlone", ScaleColor, Rgb(10, 100, 200), 0.5, Rgb(5, 50, 100)},
        ColourCase{"ScaleRoundsHalvesUp", ScaleColor, Rgb(1, 3, 5), 0.5, Rgb(1, 2, 3)},
        ColourCase{"ScaleByZeroIsBlack", ScaleColor, 0xFFFFFF, 0.0, 0x000000},
        ColourCase{"ScaleNegativeClampsToBlack", ScaleColor, 0x808080, -1.0, 0x000000},
        ColourCase{"ScaleIgnoresTopByte", ScaleColor, 0xFF000010, 1.0, 0x000010},
        ColourCase{"LightenBlackByPointThree", LightenColor, 0x000000, 0.3, 0x4D4D4D},
        ColourCase{"LightenByOneIsWhite", LightenColor, Rgb(0, 77, 200), 1.0, 0xFFFFFF},
        ColourCase{"LightenByZeroKeeps", LightenColor, Rgb(0, 77, 200), 0.0, Rgb(0, 77, 200)},
        ColourCase{"LightenEachChannel", LightenColor, Rgb(255, 0, 55), 0.5, Rgb(255, 128, 155)},
        ColourCase{"LightenBeyondOneClamps", LightenColor, Rgb(0, 100, 200), 2.0, 0xFFFFFF},
        ColourCase{"ContrastLightChannelTowardsWhite", ContrastColor, Rgb(200, 200, 200), 0.8,
                   Rgb(211, 211, 211)},
        ColourCase{"ContrastLightChannelTowardsGrey", ContrastColor, Rgb(200, 200, 200), 1.2,
                   Rgb(189, 189, 189)},
        ColourCase{"ContrastDarkChannelTowardsBlack", ContrastColor, Rgb(100, 100, 100), 0.8,
                   Rgb(80, 80, 80)},
        ColourCase{"ContrastDarkChannelTowardsGrey", ContrastColor, Rgb(100, 100, 100), 1.2,
                   Rgb(120, 120, 120)},
        ColourCase{"ContrastSplitsAt128", ContrastColor, Rgb(127, 128, 0), 0.5, Rgb(64, 192, 0)},
        ColourCase{"ContrastWhiteStaysWhite", ContrastColor, 0xFFFFFF, 1.5, 0xFFFFFF},
        ColourCase{"ContrastFarFromWhiteClamps", ContrastColor, Rgb(130, 0, 0), 3.0, Rgb(0, 0, 0)}),
    [](const ::testing::TestParamInfo<ColourCase>& p) { return std::string(p.param.name); });

TEST(SelColors, LightBaseUsesStrongLightening) {
  // R + G + B = 0x80 × 3 = 384 is dark; 0xC0 × 3 = 576 is light.
  const SelColors light = SelColorsFor(0xC0C0C0);
  EXPECT_EQ(light.top, LightenColor(0xC0C0C0, 0.9));
  // 192 + 63 × 0.9 = 248.7 rounds to 249 (0xF9). Mid is 192 + 63 × 0.3 = 210.9, which gives 0xD3,
  // and bottom is 192 × 1.2 = 230.4, which gives 0xE6.
  EXPECT_EQ(light.top, 0xF9F9F9u);
  EXPECT_EQ(light.mid, 0xD3D3D3u);
  EXPECT_EQ(light.mid2, 0xC0C0C0u);
  EXPECT_EQ(light.bottom, 0xE6E6E6u);
}

TEST(SelColors, DarkBaseUsesWeakLightening) {
  const SelColors dark = SelColorsFor(0x808080);
  EXPECT_EQ(dark.top, 0xA6A6A6u);  // 128 + 127 × 0.3 = 166.1
  EXPECT_EQ(dark.mid, 0x8D8D8Du);  // 128 + 127 × 0.1 = 140.7
  EXPECT_EQ(dark.mid2, 0x808080u);
  // 128 × 1.2 = 153.6 rounds to 154, that is 0x9A.
  EXPECT_EQ(dark.bottom, 0x9A9A9Au);
}

TEST(SelColors, ThresholdIsChannelSumBelow444) {
  // 148 + 148 + 147 = 443 is dark, 148 × 3 = 444 is light.
  EXPECT_EQ(SelColorsFor(Rgb(148, 148, 147)).top, LightenColor(Rgb(148, 148, 147), 0.3));
  EXPECT_EQ(SelColorsFor(Rgb(148, 148, 148)).top, LightenColor(Rgb(148, 148, 148), 0.9));
}

}  // namespace
}  // namespace controls
