/*
 * Tests the Qt balloon against layouts from LayOutBalloon. For stems 1 to 4, the window shape
 * covers the stem and the body's centre but not its corner pixels; for an unknown stem it is
 * empty. On the offscreen platform, which composites nothing, the view shows at the request's
 * position and size at full opacity, and fading hides it at once.
 */
#include "keytap/qt/balloon_view.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "keytap/form_remote.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace keytap {
namespace {

BalloonRequest Request(int stem) {
  BalloonRequest r;
  r.caption = "Connected";
  r.text = "You can now press the keys of the picture or type on the keyboard.";
  r.icon = kIconInformation;
  r.stem = stem;
  r.x_twips = 3000;
  r.y_twips = 3000;
  return r;
}

TEST(BalloonView, ShapeIsTheRoundedBodyWithItsStem) {
  const TextMeasure measure = QtBalloonMeasure();
  for (int stem = 1; stem <= 4; ++stem) {
    const BalloonLayout l = LayOutBalloon(Request(stem), measure);
    const QRegion region = BalloonRegion(l);
    ASSERT_EQ(l.stem.size(), 3u) << stem;
    // The stem lies in the shape, the rectangle's corners do not.
    const QPoint tip((l.stem[0].x + l.stem[1].x + l.stem[2].x) / 3,
                     (l.stem[0].y + l.stem[1].y + l.stem[2].y) / 3);
    EXPECT_TRUE(region.contains(tip)) << "stem " << stem;
    // The rounded corners exclude the body's outermost corner pixels.
    EXPECT_FALSE(region.contains(QPoint(l.body.left, l.body.top))) << "stem " << stem;
    EXPECT_FALSE(region.contains(QPoint(l.body.right() - 1, l.body.bottom() - 1)))
        << "stem " << stem;
    EXPECT_TRUE(
        region.contains(QPoint(l.body.left + l.body.width / 2, l.body.top + l.body.height / 2)));
  }
  BalloonLayout none = LayOutBalloon(Request(7), measure);
  EXPECT_TRUE(BalloonRegion(none).isEmpty()) << "an unknown stem position has no shape";
}

TEST(BalloonView, ShowsShapedAndClosesWithoutFadingWhereNothingComposites) {
  fltest::TempHome home;
  fltest::ScopedVirtualClock clock{fltest::TodayAt(12, 0, 0)};
  // The test fails fast if run on a platform that composites. The hook is reset at the end of the
  // test.
  LayeredWindowsHere = [] { return WindowsComposited(); };
  ASSERT_FALSE(WindowsComposited()) << "the offscreen platform composites nothing";
  BalloonWindow model(QtBalloonMeasure());
  {
    BalloonView view(model);
    model.CreateBalloon(Request(1));
    ASSERT_TRUE(view.isVisible());
    EXPECT_EQ(view.size(), QSize(model.layout().width, model.layout().height));
    // Nothing has been dragged, so the position is the request's 3000 twips divided by
    // kTwipsPerPixel on both axes.
    EXPECT_EQ(view.pos(), QPoint(3000 / kTwipsPerPixel, 3000 / kTwipsPerPixel));
    EXPECT_DOUBLE_EQ(view.windowOpacity(), 1.0);
    model.FadeBalloon();
    EXPECT_FALSE(view.isVisible()) << "without compositing the balloon closes at once";
  }
  LayeredWindowsHere = nullptr;
}

}  // namespace
}  // namespace keytap
