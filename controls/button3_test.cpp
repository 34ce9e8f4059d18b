/*
 * Checks Button3's looks, clicks, hover timer and layout through its public calls. The fixture
 * builds a 60 by 30 button whose cursor probe returns cursor_inside_. Its click handler counts
 * clicks and records whether the button was enabled during the click. It then presses and releases
 * again inside the button, so every clicking test also checks that a nested press does not click a
 * second time. Expected colours come from SelColorsFor, ContrastColor, LightenColor and
 * ScaleColor, apart from the literal values of the default two-colour look.
 */
#include "controls/button3.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace controls {
namespace {

// Base colour handed to SetSelColors; the expected looks are ContrastColor of it, 1.2 for pressed
// and 0.8 for hovered.
constexpr Colorref kBase = 0x3070C0;

class Button3Test : public ::testing::Test {
 protected:
  Button3Test() {
    // The mouse tests rely on this size: (10,10) and (59,29) lie inside it, (80,10) lies outside.
    button_.Resize(60, 30);
    button_.SetCursorProbe([this] { return cursor_inside_; });
    button_.SetOnClick([this] {
      ++clicks_;
      // Read inside the handler so a test can see the button's state while the click runs; the
      // press-and-release test expects false here.
      enabled_during_click_ = button_.Enabled();
      // A nested press and release must not click again.
      button_.MouseDown(Button3::kLeftButton, 5, 5);
      button_.MouseUp(Button3::kLeftButton, 5, 5);
    });
  }

  // The shape shows the four-colour look of `colour`.
  void ExpectApplied(Colorref colour) {
    // Only top, mid2 and bottom are compared; streaming the colour in hex labels a failure with
    // the colour that was expected.
    const SelColors expected = SelColorsFor(colour);
    EXPECT_EQ(button_.Shape().ColorTop(), expected.top) << std::hex << colour;
    EXPECT_EQ(button_.Shape().ColorMid2(), expected.mid2) << std::hex << colour;
    EXPECT_EQ(button_.Shape().ColorBottom(), expected.bottom) << std::hex << colour;
  }

  // Declared before button_, so it is constructed before the button and destroyed after it.
  fltest::ScopedVirtualClock clock_;
  Button3 button_;
  // What the cursor probe answers; tests set it false to act as if the pointer had left.
  bool cursor_inside_ = true;
  int clicks_ = 0;
  bool enabled_during_click_ = true;
};

TEST_F(Button3Test, StartsEnabledWithTheTwoColourLook) {
  EXPECT_TRUE(button_.Enabled());
  EXPECT_EQ(button_.Caption(), "");
  // Without SetSelColors the button shows two colours, top and bottom, with mid2 left at zero.
  EXPECT_EQ(button_.Shape().ColorTop(), 0xE0E0E0u);
  EXPECT_EQ(button_.Shape().ColorBottom(), 0xD0D0D0u);
  EXPECT_EQ(button_.Shape().ColorMid2(), 0u);
  EXPECT_EQ(button_.BorderColor(), 0xC0C0C0u);
  EXPECT_EQ(button_.CaptionColor(), 0x000000u);
  EXPECT_EQ(button_.Look(), ButtonLook::Normal);
}

// The handler runs once on the release inside; its nested press and release add no click, and the
// button is enabled again once the handler returns.
TEST_F(Button3Test, PressAndReleaseInsideClicksOnceWhileDisabled) {
  button_.SetSelColors(kBase);
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  EXPECT_EQ(button_.Look(), ButtonLook::Pressed);
  ExpectApplied(ContrastColor(kBase, 1.2));
  button_.MouseUp(Button3::kLeftButton, 10, 10);
  EXPECT_EQ(clicks_, 1);
  EXPECT_FALSE(enabled_during_click_);
  EXPECT_TRUE(button_.Enabled());
}

TEST_F(Button3Test, PressMoveOutAndReleaseDoesNotClickAndRestoresTheBase) {
  button_.SetSelColors(kBase);
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  // Dragging outside with the left button held drops the pressed look, and the release outside
  // gives no click.
  button_.MouseMove(Button3::kLeftButton, 80, 10);
  button_.MouseUp(Button3::kLeftButton, 80, 10);
  EXPECT_EQ(clicks_, 0);
  ExpectApplied(kBase);
}

TEST_F(Button3Test, MovingBackInWithTheButtonHeldStillClicks) {
  button_.SetSelColors(kBase);
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  button_.MouseMove(Button3::kLeftButton, 80, 10);
  // (59,29) is the last pixel inside a 60 by 30 button, so it counts as inside and the pressed
  // look returns.
  button_.MouseMove(Button3::kLeftButton, 59, 29);
  ExpectApplied(ContrastColor(kBase, 1.2));  // held inside
  button_.MouseUp(Button3::kLeftButton, 59, 29);
  EXPECT_EQ(clicks_, 1);
}

TEST_F(Button3Test, LeavingRestoresTheNormalLookWithin100Ms) {
  button_.SetSelColors(kBase);
  // Button value 0 means nothing is held, so the move only hovers and starts the hover timer.
  button_.MouseMove(0, 10, 10);
  EXPECT_EQ(button_.Look(), ButtonLook::Hovered);
  ExpectApplied(ContrastColor(kBase, 0.8));
  EXPECT_TRUE(button_.HoverTimerRunning());

  // 350 ms spans several hover ticks; while the probe answers true the look stays hovered.
  platform::PumpFor(350);  // still inside: stays hovered
  EXPECT_EQ(button_.Look(), ButtonLook::Hovered);

  cursor_inside_ = false;
  const int64_t left_at = platform::TickCount();
  // PumpUntil gives up after 1000 ms; the next check demands the normal look within 100 ms of the
  // pointer leaving.
  ASSERT_TRUE(platform::PumpUntil([&] { return button_.Look() == ButtonLook::Normal; }, 1000));
  EXPECT_LE(platform::TickCount() - left_at, 100);
  EXPECT_FALSE(button_.HoverTimerRunning());
  ExpectApplied(kBase);
}

TEST_F(Button3Test, RepeatedMoveToTheSamePointIsIgnored) {
  button_.SetSelColors(kBase);
  button_.MouseMove(0, 10, 10);
  cursor_inside_ = false;
  button_.LostFocus();
  EXPECT_EQ(button_.Look(), ButtonLook::Normal);
  // After LostFocus resets the look, a move to the point last seen is dropped as a repeat; only
  // the move to the new point 11,10 hovers again.
  button_.MouseMove(0, 10, 10);
  EXPECT_EQ(button_.Look(), ButtonLook::Normal);
  button_.MouseMove(0, 11, 10);
  EXPECT_EQ(button_.Look(), ButtonLook::Hovered);
}

TEST_F(Button3Test, HoveredLookFollowsWhatIsSet) {
  struct Case {
    const char* name;
    std::function<void(Button3&)> set_up;
    Colorref top;
    Colorref mid2;
    Colorref bottom;
  };
  // A hover colour set with SetHoverColor wins over the base colour's contrast.
  const SelColors hover = SelColorsFor(0x00FF00);
  const SelColors contrast = SelColorsFor(ContrastColor(kBase, 0.8));
  const Case cases[] = {
      {"HoverColourWins",
       [](Button3& b) {
         b.SetSelColors(kBase);
         b.SetHoverColor(0x00FF00);
       },
       hover.top, hover.mid2, hover.bottom},
      {"BaseGivesLighterContrast", [](Button3& b) { b.SetSelColors(kBase); }, contrast.top,
       contrast.mid2, contrast.bottom},
      {"TwoColourHover",
       [](Button3& b) {
         b.SetColorTopHover(0x112233);
         b.SetColorBottomHover(0x445566);
       },
       0x112233, 0, 0x445566},
      {"NothingSetKeepsTheLook", [](Button3&) {}, 0xE0E0E0, 0, 0xD0D0D0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh button per case keeps settings from leaking between cases; the fixture's button_ and
    // its click handler take no part here.
    Button3 button;
    button.Resize(60, 30);
    c.set_up(button);
    button.MouseMove(0, 10, 10);
    EXPECT_EQ(button.Shape().ColorTop(), c.top);
    EXPECT_EQ(button.Shape().ColorMid2(), c.mid2);
    EXPECT_EQ(button.Shape().ColorBottom(), c.bottom);
  }
}

TEST_F(Button3Test, DisabledWithBaseIsFlatLighterGreyCaptionAndIgnoresTheMouse) {
  button_.SetSelColors(kBase);
  button_.SetPictureSize(24, 24);
  button_.SetCaption("Go");
  EXPECT_TRUE(button_.PictureVisible());
  button_.SetEnabled(false);
  // The flat disabled colour is the base lightened by 0.3 and then scaled by 0.9, used for top and
  // bottom alike.
  const Colorref flat = ScaleColor(LightenColor(kBase, 0.3), 0.9);
  EXPECT_EQ(button_.Shape().ColorTop(), flat);
  EXPECT_EQ(button_.Shape().ColorBottom(), flat);
  EXPECT_EQ(button_.Shape().ColorMid2(), 0u);
  EXPECT_EQ(button_.CaptionColor(), 0xC0C0C0u);
  // Disabling hides the picture that SetPictureSize had made visible.
  EXPECT_FALSE(button_.PictureVisible());

  button_.MouseMove(0, 10, 10);
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  button_.MouseUp(Button3::kLeftButton, 10, 10);
  // None of these inputs clicks a disabled button or changes its disabled look.
  button_.KeySpace();
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(button_.Look(), ButtonLook::Disabled);
  EXPECT_EQ(button_.Shape().ColorTop(), flat);
}

TEST_F(Button3Test, DisabledWithNoHoverColourIsFlatColorTop) {
  button_.SetColorNoHover(kBase);
  ExpectApplied(kBase);
  button_.SetEnabled(false);
  // With only a no-hover colour set, the disabled look uses the default top colour 0xE0E0E0 for
  // both top and bottom; enabling restores the base look.
  EXPECT_EQ(button_.Shape().ColorTop(), 0xE0E0E0u);
  EXPECT_EQ(button_.Shape().ColorBottom(), 0xE0E0E0u);
  button_.SetEnabled(true);
  ExpectApplied(kBase);
}

TEST_F(Button3Test, SpaceAndAccessKeyClickPlainFocusHovers) {
  button_.SetSelColors(kBase);
  button_.KeySpace();
  EXPECT_EQ(clicks_, 1);
  // GotFocus(true) counts as an access-key activation and clicks; GotFocus(false) only hovers.
  button_.GotFocus(true);
  EXPECT_EQ(clicks_, 2);
  button_.GotFocus(false);
  EXPECT_EQ(clicks_, 2);
  EXPECT_EQ(button_.Look(), ButtonLook::Hovered);
}

TEST_F(Button3Test, ShowingStopsTheHoverTimer) {
  button_.MouseMove(0, 10, 10);
  ASSERT_TRUE(button_.HoverTimerRunning());
  // Shown stops a running hover timer, and after a further move Hidden leaves it stopped.
  button_.Shown();
  EXPECT_FALSE(button_.HoverTimerRunning());
  button_.MouseMove(0, 12, 10);
  button_.Hidden();
  EXPECT_FALSE(button_.HoverTimerRunning());
}

TEST_F(Button3Test, PictureFivePixelsDownAboveACaption) {
  // The ampersand marks G as the access key. With a 24 by 24 picture and a 13 high caption in a 50
  // high button, the picture sits at 5 and the caption at 32.
  button_.SetCaption("&Go");
  button_.SetPictureSize(24, 24);
  button_.SetCaptionSize(20, 13);
  button_.Resize(60, 50);
  EXPECT_EQ(button_.Layout().picture.top, 5);
  EXPECT_EQ(button_.Layout().caption.top, 32);
  EXPECT_EQ(button_.AccessKey(), 'G');
}

TEST_F(Button3Test, WithoutABaseColourPressingShowsThePressedLookOfTheBottomColour) {
  // The two-colour look has no base colour; its bottom colour stands in.
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  EXPECT_EQ(button_.Look(), ButtonLook::Pressed);
  // Without a base colour the pressed look is ContrastColor of kDefaultColorBottom at 1.2.
  ExpectApplied(ContrastColor(Button3::kDefaultColorBottom, 1.2));
  // Held and moved about inside it stays pressed; outside it does not.
  button_.MouseMove(Button3::kLeftButton, 12, 10);
  ExpectApplied(ContrastColor(Button3::kDefaultColorBottom, 1.2));
  button_.MouseMove(Button3::kLeftButton, 80, 10);
  EXPECT_EQ(button_.Shape().ColorTop(), Button3::kDefaultColorTop);
  button_.MouseUp(Button3::kLeftButton, 80, 10);
  EXPECT_EQ(clicks_, 0);
  EXPECT_EQ(button_.Shape().ColorTop(), Button3::kDefaultColorTop);
  EXPECT_EQ(button_.Shape().ColorBottom(), Button3::kDefaultColorBottom);
  EXPECT_EQ(button_.Shape().ColorMid2(), 0u);
}

TEST_F(Button3Test, PressedLookFollowsOwnColoursWithoutABase) {
  button_.SetColorTop(0xFFFFFF);
  button_.SetColorBottom(0x208040);
  button_.MouseDown(Button3::kLeftButton, 10, 10);
  ExpectApplied(ContrastColor(0x208040, 1.2));
  button_.MouseUp(Button3::kLeftButton, 10, 10);
  EXPECT_EQ(clicks_, 1);
  // After the click the button's own top and bottom colours come back.
  EXPECT_EQ(button_.Shape().ColorTop(), 0xFFFFFFu);
  EXPECT_EQ(button_.Shape().ColorBottom(), 0x208040u);
}

TEST_F(Button3Test, ABaseColourSetBeforeShowingIsTheNormalLook) {
  button_.SetSelColors(kBase);
  // Not drawn yet: the base colour waits for the next change.
  EXPECT_EQ(button_.Shape().ColorTop(), Button3::kDefaultColorTop);
  // Shown applies the base colour as the normal look; for a button disabled before showing, it
  // applies the flat disabled look instead.
  button_.Shown();
  EXPECT_EQ(button_.Look(), ButtonLook::Normal);
  ExpectApplied(kBase);

  Button3 disabled;
  disabled.SetSelColors(kBase);
  disabled.SetEnabled(false);
  disabled.Shown();
  const Colorref flat = ScaleColor(LightenColor(kBase, 0.3), 0.9);
  EXPECT_EQ(disabled.Look(), ButtonLook::Disabled);
  EXPECT_EQ(disabled.Shape().ColorTop(), flat);
  EXPECT_EQ(disabled.Shape().ColorBottom(), flat);
}

TEST_F(Button3Test, AHeldLookIgnoresMouseKeysFocusAndTheHoverTimer) {
  button_.SetSelColors(kBase);
  struct Case {
    ButtonLook look;
    Colorref applied;
  };
  for (const Case& c :
       {Case{ButtonLook::Hovered, ContrastColor(kBase, 0.8)},
        Case{ButtonLook::Pressed, ContrastColor(kBase, 1.2)}, Case{ButtonLook::Normal, kBase}}) {
    SCOPED_TRACE(static_cast<int>(c.look));
    // Each case holds a look on the same button, replacing the one held before. Every input is
    // then driven with the probe reporting outside, and three hover intervals are pumped; neither
    // a click nor a change of look may follow.
    button_.HoldLook(c.look);
    EXPECT_TRUE(button_.LookHeld());
    EXPECT_EQ(button_.Look(), c.look);
    ExpectApplied(c.applied);
    cursor_inside_ = false;
    button_.MouseMove(0, 3, 3);
    button_.MouseDown(Button3::kLeftButton, 3, 3);
    button_.MouseUp(Button3::kLeftButton, 3, 3);
    button_.KeySpace();
    button_.GotFocus(true);
    button_.LostFocus();
    button_.Shown();
    platform::PumpFor(Button3::kHoverInterval * 3);
    EXPECT_EQ(clicks_, 0);
    EXPECT_EQ(button_.Look(), c.look);
    ExpectApplied(c.applied);
  }
}

}  // namespace
}  // namespace controls
