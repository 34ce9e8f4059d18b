/*
 * Exercises the ButtonBar3 model without a window. A fixture builds a 300 × 30 bar whose cursor
 * probe, text measure and event callbacks are lambdas over fixture fields. Each test drives
 * MouseMove, MouseDown, MouseUp and AltKey directly, then reads the results back from Item(),
 * HighlightIndex() and the recorded callback vectors. Text measures 6 pixels per character, which
 * is where caption widths such as 6 × 7 come from. Hover-timer steps are run with
 * platform::PumpFor under the scoped virtual clock, and cursor_inside_ decides what the timer's
 * probe sees on each tick.
 */
#include "controls/button_bar3.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace controls {
namespace {

// Builds add arguments for a 16 × 16 picture. The default index -1 appends, as the Add tests show,
// and an empty tag with flags 0 gives a plain button.
ButtonBarAddArgs Icon(std::string tag = "", int flags = 0, int index = -1) {
  ButtonBarAddArgs args;
  args.picture_width = 16;
  args.picture_height = 16;
  args.tag = std::move(tag);
  args.flags = flags;
  args.index = index;
  return args;
}

class ButtonBar3Test : public ::testing::Test {
 protected:
  // Every laid-out number in the tests assumes this 300 × 30 size; tests that need another shape
  // call Resize again or build their own bar.
  ButtonBar3Test() {
    bar_.Resize(300, 30);
    // The hover timer asks this probe on each tick whether the cursor is still over the bar, so
    // tests set cursor_inside_ to false to end a hover.
    bar_.SetCursorProbe([this] { return cursor_inside_; });
    bar_.SetTextMeasure([](const std::string& text) { return 6 * static_cast<int>(text.size()); });
    bar_.SetOnClick([this](int index) { clicks_.push_back(index); });
    bar_.SetOnMouseUpButton([this](int button, int, int) { up_buttons_.push_back(button); });
    bar_.SetOnMouseMoveButton([this](int index, int, int) { moved_over_.push_back(index); });
    // OnMouseMove is only counted here; the tests expect it for moves that land on no button.
    bar_.SetOnMouseMove([this](int, int, int) { ++moves_outside_; });
  }

  // A point in the middle of button `index`.
  int MidX(int index) const { return bar_.ButtonPosMid(index); }
  // Both helpers pair the along coordinate (ButtonPosMid) with the across one taken from top and
  // height. That matches screen x and y only for a horizontal bar, so the vertical tests pass
  // coordinates themselves.
  int MidY(int index) const { return bar_.Item(index).top + bar_.Item(index).height / 2; }

  // Declared before bar_, so it is constructed before the bar and destroyed after it and its hover
  // timer.
  fltest::ScopedVirtualClock clock_;
  ButtonBar3 bar_;
  bool cursor_inside_ = true;
  std::vector<int> clicks_;
  std::vector<int> up_buttons_;
  std::vector<int> moved_over_;
  int moves_outside_ = 0;
};

TEST_F(ButtonBar3Test, StartsEmptyWithTheDefaults) {
  EXPECT_EQ(bar_.count(), 0);
  EXPECT_EQ(bar_.style(), 2);
  EXPECT_EQ(bar_.IconSize_(), 16);
  EXPECT_TRUE(bar_.AutoRedraw());
  EXPECT_FALSE(bar_.ShowLabel());
  EXPECT_EQ(bar_.LabelPos(), 0);
  // ButtonLeft and ButtonHight of -1 leave the start offset and height to the layout; the
  // arrangement test shows an explicit 11 overriding the offset.
  EXPECT_EQ(bar_.ButtonLeft(), -1);
  EXPECT_EQ(bar_.ButtonHight(), -1);
  EXPECT_EQ(bar_.Edges(), 1);
  EXPECT_EQ(bar_.Orientation(), tOrientation::hor);
  EXPECT_EQ(bar_.HoverColor(), 0x3FABFFu);
  // The default border colour follows from the hover colour: ContrastColor with factor 2, then
  // ScaleColor by 0.8.
  EXPECT_EQ(bar_.HoverBorderColor(), ScaleColor(ContrastColor(0x3FABFF, 2), 0.8));
  EXPECT_EQ(bar_.HighlightIndex(), -1);
}

TEST_F(ButtonBar3Test, AddWithoutArgumentsAppendsASeparator) {
  // Add returns the index it used. A separator's icon width is kSeparatorThickness, and a tooltip
  // set on a separator is dropped, so its text reads back empty.
  EXPECT_EQ(bar_.Add(Icon("open")), 0);
  EXPECT_EQ(bar_.Add(), 1);
  EXPECT_EQ(bar_.count(), 2);
  EXPECT_TRUE(bar_.Item(1).separator);
  EXPECT_EQ(bar_.Item(1).icon_width, ButtonBar3::kSeparatorThickness);
  bar_.SetToolTipText_(0, "Open a phone");
  bar_.SetToolTipText_(1, "between");
  EXPECT_EQ(bar_.ToolTipText_(0), "Open a phone");
  EXPECT_EQ(bar_.ToolTipText_(1), "");
}

TEST_F(ButtonBar3Test, AddAtAnIndexBeyondTheEndGrowsTheCount) {
  // Adding at index 3 on an empty bar leaves slots 0 to 2 and makes the count 4; the next append
  // then lands at 4.
  EXPECT_EQ(bar_.Add(Icon("x", 0, 3)), 3);
  EXPECT_EQ(bar_.count(), 4);
  EXPECT_EQ(bar_.Tag_(3), "x");
  EXPECT_EQ(bar_.Add(Icon("y")), 4);  // appends after the highest index
}

TEST_F(ButtonBar3Test, FlagsHoldTheBaseBitsAndTheDropDownMarker) {
  bar_.Add(Icon("plain"));
  bar_.Add(Icon("menu", kAddFlagDropDown));
  // Both buttons share the base flags 3, and the drop-down flag raises the stored value to 7. The
  // drop-down marker sits 4 pixels inside the caption's right end and 3 pixels above its top.
  EXPECT_EQ(bar_.Item(0).flags, 3);
  EXPECT_EQ(bar_.Item(1).flags, 7);
  const ButtonBarItem& menu = bar_.Item(1);
  EXPECT_EQ(menu.marker_left, menu.caption_left + menu.caption_width - 4);
  EXPECT_EQ(menu.marker_top, menu.caption_top - 3);
}

TEST_F(ButtonBar3Test, ClearThenAddStartsAgainAtZero) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  bar_.SetCaption(1, "&Bee");
  // Clear drops the per-button data too, so the caption of the vanished index 1 reads back empty
  // instead of "&Bee".
  bar_.Clear();
  EXPECT_EQ(bar_.count(), 0);
  EXPECT_EQ(bar_.Add(Icon("c")), 0);
  EXPECT_EQ(bar_.count(), 1);
  EXPECT_EQ(bar_.Caption(1), "");  // per-button data erased
}

TEST_F(ButtonBar3Test, ArrangesButtonsLeftToRightFromTheStartOffset) {
  struct Case {
    int style;
    int edges;
    int button_left;
    int first_left;
  };
  // Start offset of the first button: 5 for style 2 with edges, and 2 when the style is 0 or the
  // edges are off; an explicit ButtonLeft of 11 replaces either. Each button is 16 + 2 = 18 wide,
  // so the second starts 18 further on.
  for (const Case& c :
       {Case{2, 1, -1, 5}, Case{0, 1, -1, 2}, Case{2, 0, -1, 2}, Case{2, 1, 11, 11}}) {
    // A local bar makes each case start from the defaults, not from the fixture's configured bar_.
    ButtonBar3 bar;
    bar.Setstyle(c.style);
    bar.SetEdges(c.edges);
    bar.SetButtonLeft(c.button_left);
    bar.Add(Icon("a"));
    bar.Add(Icon("b"));
    EXPECT_EQ(bar.Item(0).left, c.first_left) << c.style << " " << c.edges;
    EXPECT_EQ(bar.Item(0).width, 18);  // icon plus 2
    EXPECT_EQ(bar.Item(1).left, c.first_left + 18);
  }
}

TEST_F(ButtonBar3Test, ASeparatorAfterASeparatorIsHidden) {
  bar_.Add(Icon("a"));
  bar_.Add();
  bar_.Add();
  bar_.Add(Icon("b"));
  // Item 1 is a shown separator 7 wide. Item 2 directly after it is hidden and takes no room, so
  // item 3 begins 7 past item 1.
  EXPECT_TRUE(bar_.Item(1).shown);
  EXPECT_EQ(bar_.Item(1).width, 7);
  EXPECT_FALSE(bar_.Item(2).shown);
  EXPECT_EQ(bar_.Item(3).left, bar_.Item(1).left + 7);
}

TEST_F(ButtonBar3Test, WidthsFollowButtonWidthMinimumTextItemsAndLabels) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("-Label"));
  // The "-Label" tag makes item 1 a text item sized by its tag: 6 characters × 10 = 60.
  EXPECT_TRUE(bar_.Item(1).text_item);
  EXPECT_EQ(bar_.Item(1).width, 60);  // 10 per character of the tag
  // MinButtonWidth 25 widens the 18-pixel button, and ButtonWidth 40 sets the width outright. Both
  // are reset to 0 before the caption checks so they do not mask the caption widths.
  bar_.SetMinButtonWidth(25);
  EXPECT_EQ(bar_.Item(0).width, 25);
  bar_.SetButtonWidth(40);
  EXPECT_EQ(bar_.Item(0).width, 40);
  bar_.SetButtonWidth(0);
  bar_.SetMinButtonWidth(0);
  bar_.SetCaption(0, "Connect");
  bar_.SetShowLabel(true);
  // With the caption under the icon, the width follows the caption: "Connect" measures 7 × 6 = 42,
  // plus 10.
  EXPECT_EQ(bar_.Item(0).width, 6 * 7 + 10);
  EXPECT_TRUE(bar_.Item(0).show_caption);
  // LabelPos 1 puts the caption beside the icon: 18 for the icon + 42 + 2 = 62, with the caption
  // starting right after the icon's 18 pixels.
  bar_.SetLabelPos(1);
  EXPECT_EQ(bar_.Item(0).width, 18 + 6 * 7 + 2);  // icon, then the caption
  EXPECT_EQ(bar_.Item(0).caption_left, bar_.Item(0).left + 18);
}

TEST_F(ButtonBar3Test, AlignmentFourShiftsByTheAdditionalWidth) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  bar_.SetAdditionalButtonWidth(1, 30);
  // Item 1 starts at 5 + 18 = 23; alignment 4 moves it on by its 30 additional pixels to 53.
  EXPECT_EQ(bar_.Item(1).left, 23);  // not shifted without alignment 4
  bar_.SetButtonalignment(1, 4);
  EXPECT_EQ(bar_.Item(1).left, 53);
}

TEST_F(ButtonBar3Test, NothingMovesWhileAutoRedrawIsOff) {
  bar_.Add(Icon("a"));
  // With AutoRedraw off the new ButtonWidth is stored but no layout runs, so the width stays 18
  // until AutoRedraw is switched back on.
  bar_.SetAutoRedraw(false);
  bar_.SetButtonWidth(50);
  EXPECT_EQ(bar_.Item(0).width, 18);
  bar_.SetAutoRedraw(true);
  EXPECT_EQ(bar_.Item(0).width, 50);
}

TEST_F(ButtonBar3Test, MinWidthAndHeight) {
  bar_.Add(Icon("a"));
  bar_.Add();
  bar_.Add(Icon("b"));
  // Traced with argument 0: start offset 5 + 18 + separator 7 + 18 = 48. With argument 1 the
  // offset is left out and each item counts 7 more: 25 + 14 + 25 = 64.
  EXPECT_EQ(bar_.GetMinWidth(0), 5 + 18 + 7 + 18);
  EXPECT_EQ(bar_.GetMinWidth(1), (18 + 7) + (7 + 7) + (18 + 7));
  // Hiding item 2 removes its 18. The minimum height is 1 plus the tallest shown item, here the
  // 28-pixel separator, and it falls to 1 + 18 once the separator is hidden too.
  bar_.SetVisible_(2, false);
  EXPECT_EQ(bar_.GetMinWidth(0), 5 + 18 + 7);
  EXPECT_EQ(bar_.GetMinHeight(), 1 + 28);  // the separator reaches lowest
  bar_.SetVisible_(1, false);
  EXPECT_EQ(bar_.GetMinHeight(), 1 + 18);
  EXPECT_EQ(bar_.GetMinWidth(0), 5 + 18);
}

TEST_F(ButtonBar3Test, HoverMovesTheHighlightAndTheTimerHidesIt) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  // Hovering item 1 highlights it in the hover colour, reports index 1 once through
  // OnMouseMoveButton and starts the hover timer.
  bar_.MouseMove(0, MidX(1), MidY(1));
  EXPECT_EQ(bar_.HighlightIndex(), 1);
  EXPECT_EQ(bar_.HighlightColor(), 0x3FABFFu);
  EXPECT_EQ(moved_over_, std::vector<int>{1});
  EXPECT_TRUE(bar_.HoverTimerRunning());
  // Three ticks with the probe still true keep the highlight. One tick after the probe turns false
  // clears it and stops the timer.
  platform::PumpFor(ButtonBar3::kHoverInterval * 3);
  EXPECT_EQ(bar_.HighlightIndex(), 1);  // cursor still inside
  cursor_inside_ = false;
  platform::PumpFor(ButtonBar3::kHoverInterval);
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  EXPECT_FALSE(bar_.HoverTimerRunning());
}

TEST_F(ButtonBar3Test, HoverSkipsDisabledButtonsHeldButtonsAndRepeatedPoints) {
  bar_.Add(Icon("a"));
  // Three rules in turn: a disabled button gets no highlight, a held left button suppresses hover,
  // and a held middle button is ignored. A second move to the same point then raises no further
  // OnMouseMoveButton.
  bar_.Setenabled_(0, false);
  bar_.MouseMove(0, MidX(0), MidY(0));
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  bar_.Setenabled_(0, true);
  bar_.MouseMove(ButtonBar3::kLeftButton, MidX(0), MidY(0));
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  bar_.MouseMove(ButtonBar3::kMiddleButton, MidX(0), MidY(0));
  EXPECT_EQ(bar_.HighlightIndex(), 0);  // the middle button does not count
  const size_t before = moved_over_.size();
  bar_.MouseMove(ButtonBar3::kMiddleButton, MidX(0), MidY(0));
  EXPECT_EQ(moved_over_.size(), before);
}

TEST_F(ButtonBar3Test, MovingOutsideTheButtonsHidesTheHighlight) {
  bar_.Add(Icon("a"));
  bar_.MouseMove(0, MidX(0), MidY(0));
  // (200, 10) is past the only button, which runs from 5 to 23, so the highlight goes and
  // OnMouseMove fires once; the first move, over the button, did not count.
  bar_.MouseMove(0, 200, 10);
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  EXPECT_EQ(moves_outside_, 1);
}

TEST_F(ButtonBar3Test, PressAndReleaseClicksAndRestoresTheHoverColour) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  bar_.MouseDown(ButtonBar3::kLeftButton, MidX(1), MidY(1));
  // While the button is pressed, the highlight darkens to ContrastColor(hover, 1.3). Releasing on
  // the same button clicks index 1 and restores the hover colour.
  EXPECT_EQ(bar_.HighlightColor(), ContrastColor(0x3FABFF, 1.3));
  bar_.MouseUp(ButtonBar3::kLeftButton, MidX(1), MidY(1));
  EXPECT_EQ(clicks_, std::vector<int>{1});
  EXPECT_EQ(bar_.HighlightColor(), 0x3FABFFu);
}

TEST_F(ButtonBar3Test, ReleasingOffTheButtonDoesNotClick) {
  bar_.Add(Icon("a"));
  bar_.MouseDown(ButtonBar3::kLeftButton, MidX(0), MidY(0));
  // Dragging off the button before the release cancels the click.
  bar_.MouseMove(ButtonBar3::kLeftButton, 200, 10);
  bar_.MouseUp(ButtonBar3::kLeftButton, 200, 10);
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(ButtonBar3Test, ReleasingAnotherMouseButtonRaisesMouseUpButton) {
  bar_.Add(Icon("a"));
  // Button 2 is not kLeftButton, so nothing clicks; only OnMouseUpButton reports the release, with
  // that button number.
  bar_.MouseDown(2, MidX(0), MidY(0));
  bar_.MouseUp(2, MidX(0), MidY(0));
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(up_buttons_, std::vector<int>{2});
}

TEST_F(ButtonBar3Test, AltKeyClicksEveryMarkedCaptionInIndexOrder) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  bar_.Add(Icon("c"));
  bar_.SetCaption(0, "&Dial");
  bar_.SetCaption(1, "Open");
  // '&&' is a literal ampersand, so the marker is the '&' before "drop". Matching ignores case,
  // since 'd' also picks "&Dial", and button 1 has no marker.
  bar_.SetCaption(2, "Hang up && &drop");
  bar_.AltKey('d');
  EXPECT_EQ(clicks_, (std::vector<int>{0, 2}));
}

TEST_F(ButtonBar3Test, HoverColourSetsTheBorderColour) {
  // Changing the hover colour recomputes the border colour with the default's formula, and the
  // next hover uses the new colour.
  bar_.SetHoverColor(0x123456);
  EXPECT_EQ(bar_.HoverBorderColor(), ScaleColor(ContrastColor(0x123456, 2), 0.8));
  bar_.Add(Icon("a"));
  bar_.MouseMove(0, MidX(0), MidY(0));
  EXPECT_EQ(bar_.HighlightColor(), 0x123456u);
}

TEST_F(ButtonBar3Test, VerticalBarStacksButtonsDownwards) {
  bar_.Resize(30, 300);
  // For a vertical bar the item fields hold along and across values. Top is the across offset (30
  // − 16) / 2 = 7, left advances by 18 per button, and the mouse y is the along coordinate.
  bar_.SetOrientation(tOrientation::vert);
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  EXPECT_EQ(bar_.Item(0).top, (30 - 16) / 2);
  EXPECT_EQ(bar_.Item(1).left, bar_.Item(0).left + 18);
  bar_.MouseMove(0, 15, bar_.ButtonPosMid(1));
  EXPECT_EQ(bar_.HighlightIndex(), 1);
}

TEST_F(ButtonBar3Test, HighlightHeightAndTopFollowTheStyle) {
  struct Case {
    int style;
    BarRect rect;
  };
  bar_.Add(Icon("a"));
  // The same bar is restyled in place. Style 0 gives a 25-high rect from 3 at offset 2, styles 1
  // and 5 a 28-high rect from 1, and styles 2 to 4 a 27-high one.
  for (const Case& c :
       {Case{0, {2, 3, 18, 25}}, Case{1, {5, 1, 18, 28}}, Case{2, {5, 1, 18, 27}},
        Case{3, {5, 1, 18, 27}}, Case{4, {5, 1, 18, 27}}, Case{5, {5, 1, 18, 28}}}) {
    bar_.Setstyle(c.style);
    EXPECT_EQ(bar_.HighlightRect(0), c.rect) << "style " << c.style;
  }
}

TEST_F(ButtonBar3Test, PressedFrameTakesTheHoverColours) {
  bar_.Add(Icon("a"));
  bar_.SetButtonPressed(0, true);
  EXPECT_TRUE(bar_.ButtonPressed(0));
  // Pressed-frame colours start at their own defaults and switch to the hover-derived pair after
  // SetHoverColor: the border takes the hover-border formula and the fill takes the hover colour
  // itself.
  EXPECT_EQ(bar_.PressedBorderColor(), 0x800000u);
  EXPECT_EQ(bar_.PressedFillColor(), 0x9DD7FFu);
  bar_.SetHoverColor(0x00FF00);
  EXPECT_EQ(bar_.PressedBorderColor(), ScaleColor(ContrastColor(0x00FF00, 2), 0.8));
  EXPECT_EQ(bar_.PressedFillColor(), 0x00FF00u);
}

TEST_F(ButtonBar3Test, DisabledButtonShowsItsDisabledPictureOnlyWhileVisible) {
  bar_.Add(Icon("a"));
  // The disabled picture shows only while the button is both disabled and visible; hiding the
  // button also clears shown.
  EXPECT_FALSE(bar_.ShowsDisabledPicture(0));
  bar_.Setenabled_(0, false);
  EXPECT_TRUE(bar_.ShowsDisabledPicture(0));
  bar_.SetVisible_(0, false);
  EXPECT_FALSE(bar_.ShowsDisabledPicture(0));
  EXPECT_FALSE(bar_.Item(0).shown);
}

TEST_F(ButtonBar3Test, DisabledButtonDoesNotClick) {
  bar_.Add(Icon("a"));
  // A disabled button takes the press and release without raising OnClick.
  bar_.Setenabled_(0, false);
  bar_.MouseDown(ButtonBar3::kLeftButton, MidX(0), MidY(0));
  bar_.MouseUp(ButtonBar3::kLeftButton, MidX(0), MidY(0));
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(ButtonBar3Test, CaptionUnderTheIconIsPartOfTheButton) {
  // A 40-high bar leaves room under the icon. The caption starts 22 below the item top, spans the
  // full button width from 1 inside its left edge, and ends one pixel above the bar's bottom, at
  // 39. A press on the caption clicks button 0.
  bar_.Resize(300, 40);
  bar_.Add(Icon("a"));
  bar_.SetCaption(0, "Dial");
  bar_.SetShowLabel(true);
  const ButtonBarItem& item = bar_.Item(0);
  EXPECT_EQ(item.caption_left, item.left + 1);
  EXPECT_EQ(item.caption_width, item.width);
  EXPECT_EQ(item.caption_top, item.top + 22);
  EXPECT_EQ(item.caption_top + item.caption_height, 40 - 1);
  bar_.MouseDown(ButtonBar3::kLeftButton, MidX(0), item.caption_top + 2);
  bar_.MouseUp(ButtonBar3::kLeftButton, MidX(0), item.caption_top + 2);
  EXPECT_EQ(clicks_, std::vector<int>{0});
}

TEST_F(ButtonBar3Test, SeparatorStandsOnePixelBelowTheTop) {
  bar_.Add(Icon("a"));
  bar_.Add();
  // The separator spans 1 to 29 of the 30-pixel bar and never takes the highlight, even with the
  // pointer on it.
  EXPECT_EQ(bar_.Item(1).top, 1);
  EXPECT_EQ(bar_.Item(1).height, 28);
  bar_.MouseMove(0, bar_.Item(1).left + 1, 10);  // never highlighted
  EXPECT_EQ(bar_.HighlightIndex(), -1);
}

TEST_F(ButtonBar3Test, RaisesMouseDownAndMouseUpForEveryPress) {
  std::vector<int> downs;
  std::vector<int> ups;
  bar_.SetOnMouseDown([&](int button, int, int) { downs.push_back(button); });
  bar_.SetOnMouseUp([&](int button, int, int) { ups.push_back(button); });
  bar_.Add(Icon("a"));
  // The press at (250, 10) hits no button, yet OnMouseDown and OnMouseUp still fire. The expected
  // {1, 2} holds because kLeftButton is 1 and the second press used button 2.
  bar_.MouseDown(ButtonBar3::kLeftButton, 250, 10);
  bar_.MouseUp(ButtonBar3::kLeftButton, 250, 10);
  bar_.MouseDown(2, MidX(0), MidY(0));
  bar_.MouseUp(2, MidX(0), MidY(0));
  EXPECT_EQ(downs, (std::vector<int>{1, 2}));
  EXPECT_EQ(ups, (std::vector<int>{1, 2}));
}

TEST_F(ButtonBar3Test, ReportsEveryChangeTheViewMustRepaint) {
  int changes = 0;
  bar_.SetOnChange([&] { ++changes; });
  struct Step {
    const char* name;
    std::function<void()> act;
  };
  // Each step runs on the state left by the ones before it, so the order matters: Caption needs
  // the button from Add, and Release follows Press. Every step must raise OnChange at least once.
  const Step steps[] = {
      {"Add", [&] { bar_.Add(Icon("a")); }},
      {"Caption", [&] { bar_.SetCaption(0, "Dial"); }},
      {"Hover", [&] { bar_.MouseMove(0, MidX(0), MidY(0)); }},
      {"Press", [&] { bar_.MouseDown(ButtonBar3::kLeftButton, MidX(0), MidY(0)); }},
      {"Release", [&] { bar_.MouseUp(ButtonBar3::kLeftButton, MidX(0), MidY(0)); }},
      {"PressedFrame", [&] { bar_.SetButtonPressed(0, true); }},
      {"Disable", [&] { bar_.Setenabled_(0, false); }},
      {"HoverColour", [&] { bar_.SetHoverColor(0x00FF00); }},
      {"Resize", [&] { bar_.Resize(200, 30); }},
  };
  for (const Step& step : steps) {
    const int before = changes;
    step.act();
    EXPECT_GT(changes, before) << step.name;
  }
}

TEST_F(ButtonBar3Test, HoverTickThatHidesTheHighlightReportsIt) {
  bar_.Add(Icon("a"));
  bar_.MouseMove(0, MidX(0), MidY(0));
  int changes = 0;
  // The listener is attached after the hover, so only the timer tick is counted, and that tick
  // must report exactly one change.
  bar_.SetOnChange([&] { ++changes; });
  cursor_inside_ = false;
  platform::PumpFor(ButtonBar3::kHoverInterval);
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  EXPECT_EQ(changes, 1);
}

TEST_F(ButtonBar3Test, IndexAtFindsButtonsButNeverSeparators) {
  bar_.Add(Icon("a"));
  bar_.Add();
  bar_.Add(Icon("b"));
  EXPECT_EQ(bar_.IndexAt(MidX(0), MidY(0)), 0);
  // Points on the separator and past the last button, at 290, both give -1.
  EXPECT_EQ(bar_.IndexAt(bar_.Item(1).left + 2, 10), -1);
  EXPECT_EQ(bar_.IndexAt(MidX(2), MidY(2)), 2);
  EXPECT_EQ(bar_.IndexAt(290, 10), -1);
}

TEST_F(ButtonBar3Test, AlongAndAcrossSwapForAVerticalBar) {
  // ToXY returns the rect unchanged for a horizontal bar; for a vertical one it swaps left with
  // top and width with height.
  const BarRect r{10, 2, 18, 27};
  EXPECT_EQ(bar_.ToXY(r), r);
  bar_.SetOrientation(tOrientation::vert);
  EXPECT_EQ(bar_.ToXY(r), (BarRect{2, 10, 27, 18}));
}

TEST_F(ButtonBar3Test, AHeldHighlightStaysWhereItWasPut) {
  bar_.Add(Icon("a"));
  bar_.Add(Icon("b"));
  // HoldHighlight(1, true) pins the highlight on button 1 in the pressed colour. With the probe
  // false, moves, a press and release, and three timer ticks all leave it there, and no click is
  // raised.
  bar_.HoldHighlight(1, true);
  EXPECT_TRUE(bar_.HighlightHeld());
  EXPECT_EQ(bar_.HighlightIndex(), 1);
  EXPECT_EQ(bar_.HighlightColor(), ContrastColor(0x3FABFF, 1.3));
  cursor_inside_ = false;
  bar_.MouseMove(0, MidX(0), MidY(0));
  bar_.MouseMove(0, 250, 10);
  bar_.MouseDown(ButtonBar3::kLeftButton, MidX(1), MidY(1));
  bar_.MouseUp(ButtonBar3::kLeftButton, MidX(1), MidY(1));
  platform::PumpFor(ButtonBar3::kHoverInterval * 3);
  EXPECT_EQ(bar_.HighlightIndex(), 1);
  EXPECT_EQ(bar_.HighlightColor(), ContrastColor(0x3FABFF, 1.3));
  EXPECT_TRUE(clicks_.empty());

  // Holding with false moves the pinned highlight to 0 in the hover colour. Index -1 releases the
  // hold, after which hover works again.
  bar_.HoldHighlight(0, false);
  EXPECT_EQ(bar_.HighlightIndex(), 0);
  EXPECT_EQ(bar_.HighlightColor(), 0x3FABFFu);
  bar_.HoldHighlight(-1, false);
  EXPECT_FALSE(bar_.HighlightHeld());
  EXPECT_EQ(bar_.HighlightIndex(), -1);
  bar_.MouseMove(0, MidX(1), MidY(1));
  EXPECT_EQ(bar_.HighlightIndex(), 1);
}

TEST_F(ButtonBar3Test, AHiddenButtonTakesNoRoomAndItsSeparatorsMeet) {
  bar_.Add(Icon("a"));
  bar_.Add();
  bar_.Add(Icon("b"));
  bar_.Add();
  bar_.Add(Icon("c"));
  // Hiding item 2 gives it width 0, so separators 1 and 3 become neighbours and the second one is
  // hidden. Item 4 then starts at 5 + 18 + 7 = 30, and after item 2 is restored at 30 + 18 + 7 =
  // 55.
  bar_.SetVisible_(2, false);
  EXPECT_FALSE(bar_.Item(2).shown);
  EXPECT_EQ(bar_.Item(2).width, 0);
  // The two separators now stand side by side: the second is hidden.
  EXPECT_TRUE(bar_.Item(1).shown);
  EXPECT_FALSE(bar_.Item(3).shown);
  EXPECT_EQ(bar_.Item(4).left, 5 + 18 + 7);
  EXPECT_EQ(bar_.IndexAt(MidX(4), MidY(4)), 4);
  bar_.SetVisible_(2, true);
  EXPECT_TRUE(bar_.Item(3).shown);
  EXPECT_EQ(bar_.Item(4).left, 5 + 18 + 7 + 18 + 7);
}

TEST_F(ButtonBar3Test, IconStandsCentredInItsButtonsBackground) {
  struct Case {
    const char* name;
    tOrientation orientation;
    int style;
    bool show_label;
    int label_pos;
    int icon_left;
    int icon_top;
  };
  // A 30-pixel bar: the highlight is 27 high from 1 (25 from 3 for style 0).
  for (const Case& c :
       {Case{"Horizontal", tOrientation::hor, 2, false, 0, 5 + 1, 1 + 5},
        Case{"Style0", tOrientation::hor, 0, false, 0, 2 + 1, 3 + 4},
        Case{"Vertical", tOrientation::vert, 2, false, 0, 5 + 1, (30 - 16) / 2},
        Case{"CaptionUnder", tOrientation::hor, 2, true, 0, 5 + (34 - 16) / 2, 1 + 1},
        Case{"CaptionBeside", tOrientation::hor, 2, true, 1, 5 + 1, 1 + 5}}) {
    // Traced for a 30-pixel bar: the icon sits 1 inside the start offset (5, or 2 for style 0) and
    // is centred in the highlight at 1 + (27 − 16) / 2 = 6, or 3 + (25 − 16) / 2 = 7. With the
    // caption under it, the button is 4 × 6 + 10 = 34 wide, so the icon is centred across it at 5
    // + 9 = 14 and starts at top 2.
    SCOPED_TRACE(c.name);
    ButtonBar3 bar;
    const bool hor = c.orientation == tOrientation::hor;
    bar.Resize(hor ? 300 : 30, hor ? 30 : 300);
    // A local bar needs its own text measure, since the fixture set one only on bar_.
    bar.SetTextMeasure([](const std::string& text) { return 6 * static_cast<int>(text.size()); });
    bar.SetOrientation(c.orientation);
    bar.Setstyle(c.style);
    bar.SetShowLabel(c.show_label);
    bar.SetLabelPos(c.label_pos);
    bar.Add(Icon("a"));
    bar.SetCaption(0, "Dial");
    EXPECT_EQ(bar.Item(0).icon_left, c.icon_left);
    EXPECT_EQ(bar.Item(0).icon_top, c.icon_top);
    if (c.show_label && c.label_pos == 1) {
      // The caption beside the icon shares its middle line.
      const ButtonBarItem& item = bar.Item(0);
      // With integer halves, caption top plus half its height must equal icon top 6 plus 8.
      EXPECT_EQ(item.caption_top + item.caption_height / 2, item.icon_top + 16 / 2);
    }
    // The whole background answers the mouse, not only the icon's rows.
    const BarRect highlight = bar.ToXY(bar.HighlightRect(0));
    // A point on the last row of the highlight, below the icon's rows, must still hit button 0.
    // ToXY turns the rect into screen axes first.
    EXPECT_EQ(bar.IndexAt(highlight.left + 1, highlight.top + highlight.height - 1), 0);
  }
}

}  // namespace
}  // namespace controls
