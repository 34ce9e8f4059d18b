/*
 * Tests the tool tip widget offscreen. Grabbed images are used to check its defaults and the
 * pixels of the border, panel, gradient and text. Other tests cover how long text wraps and is
 * cut, clicks from QTest and from hand-built mouse events, and drawing at a device pixel ratio of
 * two. The ToolTip3Widget fixture gives each test a 160×40 tip with a known border colour, already
 * painted once so the model has its layout.
 */
#include "controls/qt/ov_tool_tip3.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "controls/qt/offscreen_app.h"
#include "controls/qt/ov_shape_grad3.h"

namespace controls {
namespace {

// COLORREF order: 0x0000FF is red and 0x00FF00 is green.
constexpr Colorref kRed = 0x0000FF;
constexpr Colorref kGreen = 0x00FF00;
constexpr Colorref kBorder = 0x102030;

// Builds the event by hand so that a press and its release can happen at different points; `held`
// is the button state after the event.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// Pixels of `area` that are mostly red (the text colour of these tests).
int RedPixels(const QImage& image, const QRect& area) {
  int count = 0;
  // QRect's bottom() and right() are inclusive, so the loops use <=.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Blue is not checked; red above 160 with low green counts as text, which lets anti-aliased
      // edges count too.
      if (qRed(p) > 160 && qGreen(p) < 96) ++count;
    }
  }
  return count;
}

class ToolTip3Widget : public OffscreenApp {
 protected:
  void SetUp() override {
    tip_.resize(160, 40);
    tip_.SetColorBorder(kBorder);
    Grab(tip_);  // a hidden widget takes its size when painted
  }

  OVToolTip3 tip_;
};

// The border default is read from a fresh widget, because the fixture overwrites it.
TEST_F(ToolTip3Widget, StartsWithQuickInfoInTheSystemColours) {
  EXPECT_EQ(tip_.ToolTip(), " QuickInfo ");
  EXPECT_EQ(tip_.BackColor(), ToolTip3::kSystemToolTipBack);
  EXPECT_EQ(tip_.ForeColor(), ToolTip3::kSystemToolTipText);
  EXPECT_DOUBLE_EQ(tip_.FontSize(), 8.25);
  OVToolTip3 fresh;
  EXPECT_EQ(fresh.ColorBorder(), 0x808080u);
}

// With empty text, the eight corner and mid-edge points must all be border, and every pixel from 1
// to 158 by 1 to 38 must be panel, which makes the border exactly one pixel wide.
TEST_F(ToolTip3Widget, EqualColoursGiveAFlatPanelInsideTheBorder) {
  tip_.SetToolTip("");
  tip_.SetColorTop(kGreen);
  tip_.SetColorBottom(kGreen);
  const QImage image = Grab(tip_);
  for (const QPoint at : {QPoint(0, 0), QPoint(159, 0), QPoint(0, 39), QPoint(159, 39),
                          QPoint(80, 0), QPoint(80, 39), QPoint(0, 20), QPoint(159, 20)}) {
    EXPECT_EQ(image.pixel(at), ToQRgb(kBorder)) << at.x() << "," << at.y();
  }
  for (int y = 1; y < 39; ++y) {
    for (int x = 1; x < 159; ++x) {
      ASSERT_EQ(image.pixel(x, y), ToQRgb(kGreen)) << x << "," << y;
    }
  }
}

// The shape renders all 40 rows while the panel shows 38; widget pixel (50, y) equals shape pixel
// (49, y−1), so the shape starts at the panel's origin (1, 1) and its last rows are clipped.
TEST_F(ToolTip3Widget, GradientStartsAtThePanelsOriginAndIsCutByIt) {
  tip_.SetToolTip("");
  tip_.SetColorTop(0xFFFFFF);
  tip_.SetColorBottom(0x000000);
  const QImage image = Grab(tip_);
  const PixelBuffer gradient = tip_.model().Shape().Render();
  ASSERT_EQ(gradient.height, 40);
  for (int y = 1; y < 39; ++y) {
    EXPECT_EQ(image.pixel(50, y), ToQRgb(gradient.At(49, y - 1))) << y;
  }
  // White on top and black at the bottom, so red falls down the column.
  EXPECT_GT(qRed(image.pixel(50, 1)), qRed(image.pixel(50, 38)));
}

// A white panel leaves the text as the only red.
TEST_F(ToolTip3Widget, TextIsDrawnInItsColourInsideTheLabel) {
  tip_.SetColorTop(0xFFFFFF);
  tip_.SetColorBottom(0xFFFFFF);
  tip_.SetForeColor(kRed);
  tip_.SetToolTip("Hi");
  const QImage image = Grab(tip_);
  const PixelRect label = tip_.model().Layout().label;
  const QRect inside(label.left, label.top, label.width, label.height);
  EXPECT_GT(RedPixels(image, inside), 5);
  // Nothing left of or above the label.
  EXPECT_EQ(RedPixels(image, QRect(0, 0, 160, label.top)), 0);
  EXPECT_EQ(RedPixels(image, QRect(0, 0, label.left, 40)), 0);
}

// The text is long enough to need at least two lines and to overflow 40 pixels, so the cut flag
// must be set.
TEST_F(ToolTip3Widget, LongTextWrapsAndIsCutAtTheBottomEdge) {
  tip_.SetColorTop(0xFFFFFF);
  tip_.SetColorBottom(0xFFFFFF);
  tip_.SetForeColor(kRed);
  tip_.SetToolTip(
      "The phone did not answer. Check the cable and switch the phone on, then try again "
      "with another port or a lower speed.");
  const WrappedText shown = tip_.ShownText();
  ASSERT_GE(shown.lines.size(), 2u);
  EXPECT_TRUE(shown.cut);
  const QFontMetrics metrics(tip_.font());
  for (const std::string& line : shown.lines) {
    QFont font = tip_.font();
    // Each line is measured at the default 8.25 points, the size ShownText uses, and must fit the
    // label's width.
    font.setPointSizeF(8.25);
    EXPECT_LE(QFontMetrics(font).horizontalAdvance(QString::fromStdString(line)),
              tip_.model().Layout().label.width)
        << line;
  }
  const QImage image = Grab(tip_);
  const PixelRect label = tip_.model().Layout().label;
  // The second line is drawn; nothing below the label's bottom edge.
  EXPECT_GT(RedPixels(image, QRect(label.left, label.top + label.height / 2, label.width,
                                   label.height / 2)),
            5);
  EXPECT_EQ(RedPixels(image, QRect(0, label.top + label.height, 160, 40)), 0);
}

// The test expects Click from three places: the text, the panel beside it and the border, which is
// outside the label.
TEST_F(ToolTip3Widget, ClickOnTheTextOrTheSurfaceRaisesClick) {
  tip_.SetToolTip("Hi");
  QSignalSpy clicks(&tip_, &OVToolTip3::Click);
  QTest::mouseClick(&tip_, Qt::LeftButton, Qt::NoModifier, QPoint(6, 8));     // on the text
  QTest::mouseClick(&tip_, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));     // on the panel
  QTest::mouseClick(&tip_, Qt::LeftButton, Qt::NoModifier, QPoint(159, 39));  // on the border
  EXPECT_EQ(clicks.count(), 3);
}

// The release at x = 300 lies outside rect(), and a right-button click never arms a press.
TEST_F(ToolTip3Widget, ReleasedElsewhereOrAnotherButtonDoesNotClick) {
  QSignalSpy clicks(&tip_, &OVToolTip3::Click);
  SendMouse(tip_, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(tip_, QEvent::MouseButtonRelease, {300, 10}, Qt::LeftButton, Qt::NoButton);
  QTest::mouseClick(&tip_, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 0);
}

// Renders at ratio 2 into an image twice the size; the border is one device-independent pixel, so
// it covers device columns 0–1 and 318–319 and device row 79.
TEST_F(ToolTip3Widget, BorderAndTextStayInDeviceIndependentPixelsAtRatioTwo) {
  tip_.SetToolTip("");
  tip_.SetColorTop(kGreen);
  tip_.SetColorBottom(kGreen);
  QImage image(tip_.size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  tip_.render(&image);
  // The one-pixel border is two device pixels thick.
  EXPECT_EQ(image.pixel(0, 40), ToQRgb(kBorder));
  EXPECT_EQ(image.pixel(1, 40), ToQRgb(kBorder));
  EXPECT_EQ(image.pixel(2, 40), ToQRgb(kGreen));
  EXPECT_EQ(image.pixel(317, 40), ToQRgb(kGreen));
  EXPECT_EQ(image.pixel(318, 40), ToQRgb(kBorder));
  EXPECT_EQ(image.pixel(160, 79), ToQRgb(kBorder));
}

}  // namespace
}  // namespace controls
