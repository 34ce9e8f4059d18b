/*
 * Checks ToolTip3's defaults, that properties read back what was set and notify the view, the
 * layout Resize produces, click forwarding, and the gradient its shape renders. WrapText is
 * checked through tables, measuring text with a fixed-pitch width function.
 */
#include "controls/tool_tip3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace controls {
namespace {

// A box 10 × kCharWidth wide holds exactly ten characters, which the wrapping tables rely on.
constexpr int kCharWidth = 6;
constexpr int kLineHeight = 13;

// A fixed-pitch font: every character (not every byte) is kCharWidth wide.
TextMetrics FixedMetrics() {
  // Only bytes that are not of the form 10xxxxxx are counted, so a multi-byte UTF-8 character
  // counts once, as CharLength treats it.
  return TextMetrics{[](const std::string& s) {
                       int chars = 0;
                       for (const char c : s) {
                         if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
                       }
                       return chars * kCharWidth;
                     },
                     kLineHeight};
}

TEST(ToolTip3, StartsWithTheDefaultParts) {
  ToolTip3 tip;
  EXPECT_EQ(tip.ToolTip(), " QuickInfo ");
  EXPECT_EQ(tip.ColorBorder(), 0x808080u);
  EXPECT_EQ(tip.Shape().BorderColor(), 0x808080u);
  EXPECT_EQ(tip.Shape().BorderStyle(), tBorder::None);
  EXPECT_EQ(tip.BackColor(), ToolTip3::kSystemToolTipBack);
  EXPECT_EQ(tip.ForeColor(), ToolTip3::kSystemToolTipText);
  EXPECT_DOUBLE_EQ(tip.FontSize(), 8.25);
}

// Six setter calls give six change notifications; top and bottom colours must also reach the
// shape.
TEST(ToolTip3, PropertiesReadBackWhatWasSetAndAskForARepaint) {
  ToolTip3 tip;
  int changes = 0;
  tip.SetOnChange([&] { ++changes; });
  tip.SetToolTip("Phone connected");
  tip.SetColorTop(0x112233);
  tip.SetColorBottom(0x445566);
  tip.SetBackColor(0x778899);
  tip.SetForeColor(0xAABBCC);
  tip.SetFontSize(10);
  EXPECT_EQ(tip.ToolTip(), "Phone connected");
  EXPECT_EQ(tip.ColorTop(), 0x112233u);
  EXPECT_EQ(tip.Shape().ColorTop(), 0x112233u);
  EXPECT_EQ(tip.ColorBottom(), 0x445566u);
  EXPECT_EQ(tip.Shape().ColorBottom(), 0x445566u);
  EXPECT_EQ(tip.BackColor(), 0x778899u);
  EXPECT_EQ(tip.ForeColor(), 0xAABBCCu);
  EXPECT_DOUBLE_EQ(tip.FontSize(), 10.0);
  EXPECT_EQ(changes, 6);
}

TEST(ToolTip3, ColorBorderColoursTheRectangleAndTheGradientShape) {
  ToolTip3 tip;
  tip.SetColorBorder(0x0000FF);
  EXPECT_EQ(tip.ColorBorder(), 0x0000FFu);
  EXPECT_EQ(tip.Shape().BorderColor(), 0x0000FFu);
}

// Each side loses its inset twice: 200 wide gives a 198-pixel panel and a 194-pixel label.
TEST(ToolTip3, ResizeInsetsPanelAndLabelAndGivesTheRestTheFullSize) {
  struct Case {
    int width, height;
    ToolTipLayout expected;
  };
  const Case cases[] = {
      {200, 20, {{0, 0, 200, 20}, {1, 1, 198, 18}, {3, 3, 194, 14}, {0, 0, 200, 20}}},
      {50, 300, {{0, 0, 50, 300}, {1, 1, 48, 298}, {3, 3, 44, 294}, {0, 0, 50, 300}}},
      // Smaller than the insets: nothing gets a negative size.
      {4, 2, {{0, 0, 4, 2}, {1, 1, 2, 0}, {3, 3, 0, 0}, {0, 0, 4, 2}}},
      {-5, -5, {{0, 0, 0, 0}, {1, 1, 0, 0}, {3, 3, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    ToolTip3 tip;
    tip.Resize(c.width, c.height);
    EXPECT_EQ(tip.Layout(), c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(tip.Shape().Width(), c.expected.gradient.width);
    EXPECT_EQ(tip.Shape().Height(), c.expected.gradient.height);
  }
}

// The first click comes before any listener is set and must do nothing.
TEST(ToolTip3, ClickOnTheControlOrOnItsTextRaisesClickOnce) {
  ToolTip3 tip;
  tip.ControlClicked();  // nobody listening: nothing happens
  int clicks = 0;
  tip.SetOnClick([&] { ++clicks; });
  tip.ControlClicked();
  EXPECT_EQ(clicks, 1);
  tip.LabelClicked();
  EXPECT_EQ(clicks, 2);
}

// The shape has no border line, so with equal colours every pixel, edges included, is that colour.
TEST(ToolTip3, EqualTopAndBottomColoursGiveAFlatBackground) {
  ToolTip3 tip;
  tip.Resize(120, 24);
  tip.SetColorTop(0x40C0F0);
  tip.SetColorBottom(0x40C0F0);
  const PixelBuffer pixels = tip.Shape().Render();
  ASSERT_EQ(pixels.width, 120);
  ASSERT_EQ(pixels.height, 24);
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      ASSERT_EQ(pixels.At(x, y), 0x40C0F0u) << x << "," << y;
    }
  }
}

TEST(ToolTip3, DifferentColoursGiveAGradientFromTopToBottom) {
  ToolTip3 tip;
  tip.Resize(120, 24);
  tip.SetColorTop(0xFFFFFF);
  tip.SetColorBottom(0x000000);
  const PixelBuffer pixels = tip.Shape().Render();
  EXPECT_NE(pixels.At(60, 0), pixels.At(60, 23));
}

// "Press a key" needs 11 characters, so the first line ends before "key". "key on the" fills
// exactly 10. The third line starts at row 26 and runs past 30, and the fourth, at 39, is dropped.
TEST(ToolTip3, LongTextWrapsInsideThePanelAndIsCutAtItsBottomEdge) {
  ToolTip3 tip;
  // Label 60x30: ten characters per line, the third line cut halfway.
  tip.Resize(66, 36);
  tip.SetToolTip("Press a key on the phone to start the macro recording now");
  const WrappedText shown = tip.TextLayout(FixedMetrics());
  const std::vector<std::string> expected = {"Press a", "key on the", "phone to"};
  EXPECT_EQ(shown.lines, expected);
  EXPECT_TRUE(shown.cut);
  EXPECT_EQ(shown.shown_height, 30);
  for (const std::string& line : shown.lines) {
    EXPECT_LE(FixedMetrics().width(line), tip.Layout().label.width) << line;
  }
}

TEST(ToolTip3, WrapText) {
  // Ten characters wide and four 13-pixel lines (52 pixels) high.
  const PixelRect box{0, 0, 10 * kCharWidth, 4 * kLineHeight};
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    bool cut;
  };
  const Case cases[] = {
      {"fits on one line", " Quick ", {" Quick "}, false},
      {"a space at the break makes no empty line", " QuickInfo ", {" QuickInfo"}, false},
      {"empty text", "", {""}, false},
      {"exact width stays on one line", "0123456789", {"0123456789"}, false},
      {"breaks at the last space that fits", "abc def ghi jkl", {"abc def", "ghi jkl"}, false},
      {"line breaks start new lines", "one\ntwo", {"one", "two"}, false},
      {"carriage returns before line breaks are not drawn", "one\r\ntwo", {"one", "two"}, false},
      {"a leading space before a wide word makes no empty line",
       " abcdefghijklm",
       {" abcdefghi", "jklm"},
       false},
      {"two leading spaces before a wide word", "  abcdefghijklm", {"  abcdefgh", "ijklm"}, false},
      {"a word wider than the box is broken",
       "abcdefghijklmnop xy",
       {"abcdefghij", "klmnop xy"},
       false},
      {"characters are not split into bytes",
       "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
       {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
        "\xC3\xA4"},
       false},
      {"lines below the box are left out", "a\nb\nc\nd\ne\nf", {"a", "b", "c", "d"}, true},
  };
  for (const Case& c : cases) {
    // shown_height is clamped to the box whatever the text.
    const WrappedText out = WrapText(c.text, box, FixedMetrics());
    EXPECT_EQ(out.lines, c.lines) << c.name;
    EXPECT_EQ(out.cut, c.cut) << c.name;
    EXPECT_LE(out.shown_height, box.height) << c.name;
  }
}

// The first line starts at row 0, which is not above a 0-pixel bottom, so nothing is shown and the
// text counts as cut.
TEST(ToolTip3, WrapTextInABoxWithNoRoomShowsNothing) {
  const WrappedText out = WrapText("some text", PixelRect{0, 0, 0, 0}, FixedMetrics());
  EXPECT_TRUE(out.lines.empty());
  EXPECT_TRUE(out.cut);
  EXPECT_EQ(out.shown_height, 0);
}

}  // namespace
}  // namespace controls
