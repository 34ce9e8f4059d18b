/*
 * Tests balloon counting and texts, word wrapping, layout geometry and the BalloonWindow's timers,
 * fading, dragging and guard value. The tests use a fixed text measure, English language files
 * from the source tree, a temporary home and a virtual clock. The window tests pump the event loop
 * until timers fire, and they check the callbacks the window raises. The last test drives
 * FormRemote with a fake phone link to see KeypadBalloons show the link-ready balloon at most
 * three times.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "keytap/balloon_layout.h"
#include "keytap/balloon_window.h"
#include "keytap/fake_phone_link_test_support.h"
#include "keytap/form_remote.h"
#include "keytap/keypad_balloons.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace keytap {
namespace {

// 6 pixels a character, 13 a line; bold 7.
TextMeasure Measure() {
  // Plain text costs 6 pixels a character and the other fonts 7, so "Connected" as a caption
  // measures 63.
  return {[](const std::string& text, BalloonFont font) {
            return static_cast<int32_t>(text.size()) * (font == BalloonFont::kText ? 6 : 7);
          },
          [](BalloonFont) { return 13; }};
}

// Reads a raw registry value; an absent value comes back as "".
std::string Count(const std::string& name) {
  return common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, name);
}

class BalloonTest : public ::testing::Test {
 protected:
  // The program folder holds no language files, so texts come from the source tree's English
  // files. Version 6.1 makes Layered() true unless LayeredWindowsHere is set.
  void SetUp() override {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    common::WinVersionNumber = 6.1F;
  }
  // Drops the loaded language file so the next test's folders take effect.
  void TearDown() override { common::ResetLangfile(); }

  fltest::TempHome home_;
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(12, 0, 0)};
};

// Limit 3: each of the first three calls raises "b3" by one, and the fourth is refused without
// writing.
TEST_F(BalloonTest, CountedBalloonShowsThreeTimesThenNeverAgain) {
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(ShowBalloonNo(3, 0, 0, 1, kIconInformation, 0, 10000, "3", 3).has_value());
    EXPECT_EQ(Count("b3"), std::to_string(i));
  }
  EXPECT_FALSE(ShowBalloonNo(3, 0, 0, 1, kIconInformation, 0, 10000, "3", 3).has_value());
  EXPECT_EQ(Count("b3"), "3");
}

// Limit -1 is neither checked nor counted, so "b6" stays absent.
TEST_F(BalloonTest, UnlimitedBalloonShowsEveryTimeAndWritesNothing) {
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(ShowBalloonNo(6, 0, 0, 1, kIconExclamation, 0, 10000, "6", -1).has_value());
  }
  EXPECT_EQ(Count("b6"), "");
}

// "phone" and "connected" are replaced in turn, and a CR LF is appended. The "---" help part is
// kept whole for LayOutBalloon.
TEST_F(BalloonTest, TextsComeFromTheLanguageFileWithReplacementsAndALineBreak) {
  const auto r = ShowBalloonNo(2, 100, 200, 1, kIconExclamation, 0, 10000, "2", -1, "phone",
                               "K800i", "connected", "plugged in");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->caption, "No connection");
  EXPECT_EQ(r->text,
            "The K800i did not answer. Is it switched on and plugged in?---Show the connection "
            "manager\r\n");
  EXPECT_EQ(r->x_twips, 100);
  EXPECT_EQ(r->y_twips, 200);
  EXPECT_EQ(r->cmd, "2");
  EXPECT_EQ(r->max_width_twips, 4680);
}

// Each character is 6 pixels wide. "one two" is exactly 42 and fits. At width 30 any long word
// stands alone, even as the first word.
TEST(WrapLabelText, WordsFillLinesUpToTheWidth) {
  struct Case {
    const char* name;
    const char* text;
    int32_t width;
    const char* wrapped;
  } cases[] = {
      {"fits", "one two", 42, "one two"},
      {"breaks before the word that overflows", "one two three", 42, "one two\r\nthree"},
      {"long word alone on its line", "a verylongwordindeed b", 30, "a\r\nverylongwordindeed\r\nb"},
      {"long first word", "verylongwordindeed b", 30, "verylongwordindeed\r\nb"},
      {"line breaks kept", "one\r\ntwo three", 60, "one\r\ntwo three"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapLabelText(c.text, c.width, BalloonFont::kText, Measure()), c.wrapped) << c.name;
  }
}

// The caption is 63 pixels wide, and the icon (bottom 26) is lower than the caption (bottom 23).
// That puts the text top at 26 + 10.
TEST(BalloonLayout, HelpLineGoesUnderTheSeparator) {
  BalloonRequest r;
  r.caption = "Connected";
  r.text = "First sentence here.---Second sentence.\r\n";
  r.icon = kIconInformation;
  r.stem = 0;
  const BalloonLayout l = LayOutBalloon(r, Measure());
  EXPECT_EQ(l.text, "First sentence here.");
  EXPECT_EQ(l.help, "Second sentence.");
  EXPECT_TRUE(l.show_help);
  EXPECT_TRUE(l.show_icon);
  EXPECT_EQ(l.icon, (Rect{10, 10, 16, 16}));
  EXPECT_EQ(l.caption_box, (Rect{36, 10, 63, 13}));  // 10 right of the icon
  EXPECT_EQ(l.text_box.top, 36);                     // 10 under the icon (lower than the caption)
  EXPECT_EQ(l.help_box.top, l.text_box.bottom() + 20);
  EXPECT_EQ(l.separator.top, l.help_box.top - 5);
  EXPECT_EQ(l.separator.left, l.help_box.left);
  EXPECT_EQ(l.height, l.help_box.bottom() + 10);
  EXPECT_EQ(l.width, l.close_box.right() + 10);
}

// The 60 x's are 360 pixels, over the 90-pixel wrap width, so they stand alone on one line and the
// y's move to the next. Two lines of 13 pixels give a height of 26. Without a caption the text
// starts at the margin.
TEST(BalloonLayout, TextWrapsAtTheWidthLessTen) {
  BalloonRequest r;
  r.text = std::string(60, 'x') + " " + std::string(10, 'y');
  r.max_width_twips = 1500;  // 100 pixels: wrap at 90
  r.stem = 0;
  const BalloonLayout l = LayOutBalloon(r, Measure());
  EXPECT_EQ(l.text, std::string(60, 'x') + "\r\n" + std::string(10, 'y'));
  EXPECT_FALSE(l.show_help);
  EXPECT_FALSE(l.show_caption);
  EXPECT_EQ(l.text_box.top, 10);
  EXPECT_EQ(l.text_box.height, 26);
}

// The flat layout gives the reference width and height. Top stems push the body down, bottom stems
// leave it at the top, and stems 2 and 3 move the window left. A stem of 7 gives no region.
TEST(BalloonLayout, StemShapes) {
  BalloonRequest r;
  r.caption = "C";
  r.text = "Text";
  r.x_twips = 3000;
  r.stem = 0;
  const BalloonLayout flat = LayOutBalloon(r, Measure());
  const int32_t w = flat.width, h = flat.height, q = kBalloonStemSize;
  EXPECT_TRUE(flat.stem.empty());
  EXPECT_EQ(flat.body, (Rect{0, 0, w, h}));

  r.stem = 1;
  BalloonLayout l = LayOutBalloon(r, Measure());
  EXPECT_EQ(l.height, h + q);
  EXPECT_EQ(l.stem, (std::vector<Point>{{q, 0}, {q, q}, {2 * q, q}}));
  EXPECT_EQ(l.body, (Rect{0, q, w, h}));
  EXPECT_EQ(l.text_box.top, flat.text_box.top + q);
  EXPECT_EQ(l.left_twips, 3000);

  r.stem = 2;
  l = LayOutBalloon(r, Measure());
  EXPECT_EQ(l.stem, (std::vector<Point>{{w - q, 0}, {w - q, q}, {w - 2 * q, q}}));
  EXPECT_EQ(l.left_twips, 3000 - (w / 2 + q) * 15);

  r.stem = 3;
  l = LayOutBalloon(r, Measure());
  const int32_t big_h = h + q;
  EXPECT_EQ(l.stem,
            (std::vector<Point>{{w - q, big_h}, {w - q, big_h - q}, {w - 2 * q, big_h - q}}));
  EXPECT_EQ(l.body, (Rect{0, 0, w, h}));
  EXPECT_EQ(l.text_box.top, flat.text_box.top);

  r.stem = 4;
  l = LayOutBalloon(r, Measure());
  EXPECT_EQ(l.stem, (std::vector<Point>{{q, big_h}, {q, big_h - q}, {2 * q, big_h - q}}));
  EXPECT_EQ(l.left_twips, 3000);

  r.stem = 7;
  EXPECT_FALSE(LayOutBalloon(r, Measure()).has_region);
}

class BalloonWindowTest : public BalloonTest {
 protected:
  // Records every alpha and counts the close and show callbacks, so the tests see what the view
  // would be asked to do.
  BalloonWindowTest() : window_(Measure()) {
    window_.on_alpha = [this](int32_t a) { alphas_.push_back(a); };
    window_.on_close = [this] { ++closes_; };
    window_.on_show = [this] { ++shows_; };
  }
  BalloonRequest Request(int32_t delay = 0) {
    BalloonRequest r;
    r.caption = "Connected";
    r.text = "Ready.";
    r.cmd = "3";
    r.delay_ms = delay;
    return r;
  }
  // Pumps for the full time, because the condition never becomes true.
  static void Wait(int64_t ms) {
    platform::PumpUntil([] { return false; }, ms);
  }

  BalloonWindow window_;
  std::vector<int32_t> alphas_;
  int closes_ = 0;
  int shows_ = 0;
};

// The first 255 comes from SetFirstAlpha. The fade then yields 245 down to 5 and a clamped 0,
// which is 26 more values and 27 in all. The close comes after the 10000 ms close time.
TEST_F(BalloonWindowTest, ClosesByFadingOutAfterItsTime) {
  window_.CreateBalloon(Request());
  EXPECT_TRUE(window_.visible());
  EXPECT_EQ(window_.number(), 3);
  EXPECT_EQ(alphas_, std::vector<int32_t>{255});  // the first alpha, under the guard
  EXPECT_EQ(Count("c3"), "");
  Wait(9990);
  EXPECT_EQ(closes_, 0);
  ASSERT_TRUE(platform::PumpUntil([this] { return closes_ > 0; }, 1000));
  // 26 steps of 10 from 255 down to 0, about half a second.
  EXPECT_EQ(alphas_.size(), 27u);
  EXPECT_EQ(alphas_[1], 245);
  EXPECT_EQ(alphas_.back(), 0);
  EXPECT_FALSE(window_.loaded());
  EXPECT_EQ(window_.number(), 0);
}

// The first fade tick runs at once and the other 25 wait 18 ms each, so a fade takes at least 450
// ms.
TEST_F(BalloonWindowTest, FadeOutTakesAboutHalfASecond) {
  window_.CreateBalloon(Request());
  const int64_t start = platform::TickCount();
  window_.FadeBalloon();
  ASSERT_TRUE(platform::PumpUntil([this] { return closes_ > 0; }, 2000));
  const int64_t took = platform::TickCount() - start;
  EXPECT_GE(took, 25 * kFadeTickMs);
  EXPECT_LE(took, 26 * kFadeTickMs + 10);
}

// Version 4.0 has no layered windows, so no alpha is ever set and both unloading and fading close
// the window directly.
TEST_F(BalloonWindowTest, WithoutLayeredWindowsItClosesAtOnce) {
  common::WinVersionNumber = 4.0F;
  window_.CreateBalloon(Request());
  EXPECT_TRUE(alphas_.empty());
  window_.UnloadIt();
  EXPECT_EQ(closes_, 1);
  window_.CreateBalloon(Request());
  window_.FadeBalloon();
  EXPECT_EQ(closes_, 2);
  EXPECT_TRUE(alphas_.empty());
}

// The drag adds 130-100 and 90-100. Moving stops the close timer, so the balloon stays past 20
// seconds until the close image is released inside it.
TEST_F(BalloonWindowTest, DraggedBalloonStaysPastItsTime) {
  window_.CreateBalloon(Request());
  window_.MouseDown(100, 100);
  window_.MouseMove(130, 90, true);
  window_.MouseUp();
  EXPECT_EQ(window_.moved(), (Point{30, -10}));
  Wait(20000);
  EXPECT_EQ(closes_, 0);
  EXPECT_TRUE(window_.visible());
  window_.ClosePressed();
  EXPECT_EQ(window_.close_look(), CloseLook::kPressed);
  window_.CloseReleased(true);
  EXPECT_EQ(closes_, 1);
}

// A 500 ms delay keeps the window loaded but hidden. Its timer then shows the balloon and restarts
// as the close timer.
TEST_F(BalloonWindowTest, DelayedShowWaitsForItsTimer) {
  window_.CreateBalloon(Request(500));
  EXPECT_FALSE(window_.visible());
  EXPECT_TRUE(window_.loaded());
  ASSERT_TRUE(platform::PumpUntil([this] { return shows_ > 0; }, 1000));
  EXPECT_TRUE(window_.close_timer_running());  // now counting down the close time
}

// A leftover guard value makes SetFirstAlpha skip the first alpha and leave "c3" in place.
TEST_F(BalloonWindowTest, LeftOverGuardSkipsTheFirstAlpha) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "c3", "1"));
  window_.CreateBalloon(Request());
  EXPECT_TRUE(alphas_.empty());
  EXPECT_EQ(Count("c3"), "1");
}

// The second StartFade runs on the timer that is already going. It replaces the target and step
// but keeps the current alpha, so the first window gets no more alphas and is never closed. The
// other target reaches 0 in steps of 50.
TEST_F(BalloonWindowTest, ASecondFadeTakesOverTheRunningOne) {
  std::vector<int32_t> other;
  window_.CreateBalloon(Request());
  window_.FadeBalloon();
  platform::PumpUntil([this] { return window_.fader().alpha() <= 200; }, 1000);
  const size_t first_steps = alphas_.size();
  bool other_closed = false;
  window_.fader().StartFade(
      {[&](int32_t a) { other.push_back(a); }, {}, [&] { other_closed = true; }}, -50);
  ASSERT_TRUE(platform::PumpUntil([&] { return other_closed; }, 1000));
  EXPECT_EQ(alphas_.size(), first_steps);  // the first window keeps its partial alpha
  EXPECT_EQ(closes_, 0);
  EXPECT_EQ(other.back(), 0);
}

// Runs four connections. The "b3" count allows three shows, so the fourth run shows nothing. Each
// shown balloon's position is checked against the keypad geometry, and a key press fades it until
// it unloads.
TEST_F(BalloonWindowTest, KeypadShowsLinkReadyBesideThePhoneBoxThreeTimesAndFadesItAtAKey) {
  KeypadGeometry g;
  g.window_left = 1500;
  g.window_top = 3000;
  g.window_width = 7470;
  g.window_height = 8280;
  g.inner_width = 7350;
  g.inner_height = 7860;
  g.phone_box_right = 4500;
  g.phone_box_top = 120;
  g.phone_box_height = 315;
  KeypadBalloons balloons(window_, [&g] { return g; });
  FakePhoneLink link;
  FormRemote form(link, balloons.Hooks());
  form.Load();
  form.SetVisible(true);
  ASSERT_TRUE(platform::PumpUntil([&] { return link.starts > 0; }, 1000));
  // Each run closes the port first, so every connection is a fresh one.
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE(run);
    form.OnPortClosed();
    shows_ = 0;
    form.OnPhoneList("COM5|Sony Ericsson|K800i|351234567890123|1|115200|3");
    form.SendKeyToPhone(0, true);  // connects (a remembered phone after the first run)
    ASSERT_EQ(form.link_state(), LinkState::kConnected);
    if (run > 3) {
      EXPECT_EQ(shows_, 0);
      continue;
    }
    ASSERT_EQ(shows_, 1);
    ASSERT_EQ(window_.number(), kBalloonLinkReady);
    // x: window left + frame + phone box right - 20 pixels + (420 - phone box right)
    EXPECT_EQ(window_.layout().left_twips, 1500 + 120 + 4500 - 300 + 420 - 4500);
    EXPECT_EQ(window_.layout().top_twips, 3000 + 420 - 120 + 315);
    EXPECT_EQ(window_.layout().caption, "Connected");
    form.SendKeyToPhone('1', true);
    ASSERT_TRUE(platform::PumpUntil([this] { return !window_.loaded(); }, 1000));
  }
  EXPECT_EQ(Count("b3"), "3");
}

}  // namespace
}  // namespace keytap
