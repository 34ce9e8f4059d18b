/*
 * Drives ovShapeGrad3 through the OffscreenApp fixture and checks it from outside. Some tests grab
 * the widget's pixels and compare them with fixed colours, or pixel by pixel with the model's own
 * Render output. Others read and write properties by name through Qt's property system. The rest
 * check that mouse presses and releases come out as MouseDown and MouseUp signals with bit-coded
 * buttons, keys and positions, and that a picture passed to SetImageBack is shown instead of the
 * gradient. Each test builds its own widget.
 */
#include "controls/qt/ov_shape_grad3.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "controls/qt/offscreen_app.h"

namespace controls {
namespace {

// Equal channels make the value the same in either byte order.
constexpr Colorref Grey(int level) { return Rgb(level, level, level); }

// With default colours the top rows are near white (253) and the middle row is light grey (240);
// the border colour lands on the outermost column and row.
TEST_F(OffscreenApp, DefaultShapeDrawsWhiteToLightGreyInsideItsBorder) {
  ovShapeGrad3 shape;
  shape.SetBorderColor(Rgb(10, 20, 30));
  shape.resize(10, 20);
  const QImage image = Grab(shape);
  ASSERT_EQ(image.width(), 10);
  ASSERT_EQ(image.height(), 20);
  EXPECT_EQ(image.pixel(4, 1), ToQRgb(Grey(253)));
  EXPECT_EQ(image.pixel(4, 10), ToQRgb(Grey(240)));
  EXPECT_EQ(image.pixel(0, 10), qRgb(10, 20, 30));
  EXPECT_EQ(image.pixel(9, 19), qRgb(10, 20, 30));
}

// Each look exercises a different path: the zero-angle looks take the model's row bitmap, while
// angle 10 takes the slanted-band path, because BitmapInUse returns None for any non-zero angle.
TEST_F(OffscreenApp, RenderedPixelsEqualTheModelsForEveryLook) {
  struct Look {
    const char* name;
    tBorder style;
    int angle;
    Colorref sel;
    QSize size;
  };
  const Look looks[] = {
      {"RoundedSelColours", tBorder::Round, 0, 0x3070C0, {60, 40}},
      {"NoneRoundDark", tBorder::NoneRound, 0, 0x202020, {30, 20}},
      {"SlantedBands", tBorder::Normal, 10, 0x00A0FF, {50, 70}},
      {"TallBitmap", tBorder::None, 0, 0x808080, {20, 300}},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ovShapeGrad3 shape;
    shape.SetBackColor(Rgb(1, 2, 3));
    shape.SetBorderStyle(look.style);
    shape.SetAngle(look.angle);
    // One base colour sets the top, mid, mid2 and bottom colours together.
    shape.SetSelColors(look.sel);
    shape.resize(look.size);
    const QImage image = Grab(shape);
    // Rendered after the grab, so the model is in the state that was painted.
    const PixelBuffer expected = shape.model().Render();
    ASSERT_EQ(image.width(), expected.width);
    ASSERT_EQ(image.height(), expected.height);
    // Counting mismatches instead of asserting each pixel keeps a failure to one line.
    int wrong = 0;
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        if (image.pixel(x, y) != ToQRgb(expected.At(x, y))) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// setProperty returns true only for names declared with Q_PROPERTY; BorderStyle goes through the
// int adaptor.
TEST_F(OffscreenApp, ColourPropertiesAreReachableByName) {
  ovShapeGrad3 shape;
  shape.resize(8, 8);
  EXPECT_TRUE(shape.setProperty("ColorTop", 0x0000FFu));
  EXPECT_TRUE(shape.setProperty("ColorBottom", 0x0000FFu));
  // Value 0 has its low bit clear, so DrawBorder draws nothing over the sampled pixel.
  EXPECT_TRUE(shape.setProperty("BorderStyle", 0));
  EXPECT_EQ(shape.property("ColorTop").toUInt(), 0x0000FFu);
  EXPECT_EQ(shape.property("ScaleMode_").toInt(), ovShapeGrad3::kScalePixels);
  // With top and bottom both 0x0000FF the gradient is uniform.
  EXPECT_EQ(Grab(shape).pixel(3, 3), qRgb(255, 0, 0));  // COLORREF red is the low byte
}

// The widget is shown so that the QTest events are delivered to it.
TEST_F(OffscreenApp, MouseEventsReachTheHost) {
  ovShapeGrad3 shape;
  shape.resize(40, 30);
  shape.show();
  QSignalSpy downs(&shape, &ovShapeGrad3::MouseDown);
  QSignalSpy ups(&shape, &ovShapeGrad3::MouseUp);
  QTest::mousePress(&shape, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 7));
  // The release uses another button and point, so the test can see that each signal reports its
  // own event.
  QTest::mouseRelease(&shape, Qt::RightButton, Qt::NoModifier, QPoint(6, 8));
  ASSERT_EQ(downs.count(), 1);
  EXPECT_EQ(downs[0][0].toInt(), ovShapeGrad3::kLeftButton);
  EXPECT_EQ(downs[0][1].toInt(), ovShapeGrad3::kShiftKey);
  EXPECT_EQ(downs[0][2].toInt(), 5);
  EXPECT_EQ(downs[0][3].toInt(), 7);
  ASSERT_EQ(ups.count(), 1);
  EXPECT_EQ(ups[0][0].toInt(), ovShapeGrad3::kRightButton);
  EXPECT_EQ(ups[0][2].toInt(), 6);
}

// No border, so nothing is drawn over the picture's pixels.
TEST_F(OffscreenApp, ImageBackReplacesTheGradient) {
  ovShapeGrad3 shape;
  shape.SetBorderStyle(tBorder::None);
  shape.resize(6, 6);
  QPixmap picture(6, 6);
  picture.fill(QColor(0, 128, 0));
  shape.SetImageBack(picture);
  EXPECT_EQ(Grab(shape).pixel(2, 2), qRgb(0, 128, 0));
  EXPECT_EQ(shape.GetPicture().toImage().pixel(0, 0), qRgb(0, 128, 0));
}

}  // namespace
}  // namespace controls
