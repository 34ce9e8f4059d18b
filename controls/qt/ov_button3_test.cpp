/*
 * Drives ovButton3 with synthetic Qt mouse, key and focus events and checks both the model's state
 * and the pixels a grab paints. The fixture gives each test an 80x50 button with base colour
 * kBase. Tests that need focus or the real cursor show the widget and wait for it to be exposed or
 * active first. Hover-timer tests install fltest::ScopedVirtualClock and then pump the platform
 * loop with PumpFor or PumpUntil. Most pixel checks compare against the model's own rendered shape
 * rather than fixed colours.
 */
#include "controls/qt/ov_button3.h"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "controls/qt/offscreen_app.h"
#include "controls/qt/ov_shape_grad3.h"
#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace controls {
namespace {

// Base colour given through SetSelColors; tests that end in the normal look expect the shape's
// ColorMid2 to return to it.
constexpr Colorref kBase = 0x3070C0;

// A mouse event with the buttons held, as a real pointer would send it.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

class Button3Widget : public OffscreenApp {
 protected:
  void SetUp() override {
    // At 80x50, (10, 10) is inside and (40, 30) lies in the body, away from the border.
    button_.resize(80, 50);
    button_.SetSelColors(kBase);
  }

  ovButton3 button_;
};

TEST_F(Button3Widget, ClickInsideRaisesOneClick) {
  QSignalSpy clicks(&button_, &ovButton3::Click);
  QTest::mouseClick(&button_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(button_.Enabled());
}

TEST_F(Button3Widget, PressMoveOutAndReleaseDoesNotClick) {
  QSignalSpy clicks(&button_, &ovButton3::Click);
  // Pressing inside, dragging to x = 120 (past the width of 80) and releasing there must cancel
  // the click and leave the base colour.
  SendMouse(button_, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  SendMouse(button_, QEvent::MouseMove, {120, 10}, Qt::NoButton, Qt::LeftButton);
  SendMouse(button_, QEvent::MouseButtonRelease, {120, 10}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(button_.model().Shape().ColorMid2(), kBase);
}

TEST_F(Button3Widget, HoverAndPressChangeThePaintedColours) {
  const QRgb normal = Grab(button_).pixel(40, 30);
  SendMouse(button_, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
  const QRgb hovered = Grab(button_).pixel(40, 30);
  SendMouse(button_, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  const QRgb pressed = Grab(button_).pixel(40, 30);
  EXPECT_NE(hovered, normal);
  EXPECT_NE(pressed, hovered);
  // The painted pixel is the model's: the shape's gradient at that row.
  EXPECT_EQ(pressed, ToQRgb(button_.model().Shape().Render().At(40, 30)));
}

// The picture is set before disabling; centred at 16x16 it would cover x 32 to 47, so (40, 25)
// would show red if it were painted.
TEST_F(Button3Widget, DisabledIsFlatIgnoresClicksAndHidesThePicture) {
  QPixmap picture(16, 16);
  picture.fill(QColor(255, 0, 0));
  button_.SetImage(picture);
  button_.SetEnabled(false);
  QSignalSpy clicks(&button_, &ovButton3::Click);
  QTest::mouseClick(&button_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 0);
  const QImage image = Grab(button_);
  // Disabled paints one flat colour: kBase lightened by 0.3, then scaled by 0.9.
  const QRgb flat = ToQRgb(ScaleColor(LightenColor(kBase, 0.3), 0.9));
  EXPECT_EQ(image.pixel(5, 3), flat);
  EXPECT_EQ(image.pixel(40, 25), flat);  // where the centred picture would be
  EXPECT_EQ(image.pixel(70, 46), flat);
}

TEST_F(Button3Widget, PictureIsPaintedWhereTheLayoutSays) {
  QPixmap picture(24, 24);
  picture.fill(QColor(255, 0, 0));
  button_.SetImage(picture);
  button_.SetCaption("Go");
  const QImage image = Grab(button_);
  const PixelRect at = button_.model().Layout().picture;
  // The first and last red pixels sit at the layout's corners, and the pixels just beyond them to
  // the left and right are not red.
  EXPECT_EQ(image.pixel(at.left, at.top), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(at.left + 23, at.top + 23), qRgb(255, 0, 0));
  EXPECT_NE(image.pixel(at.left - 1, at.top), qRgb(255, 0, 0));
  EXPECT_NE(image.pixel(at.left + 24, at.top + 23), qRgb(255, 0, 0));
}

TEST_F(Button3Widget, SpaceAndAccessKeyClick) {
  button_.SetCaption("&Go");
  button_.show();
  button_.activateWindow();
  // Shortcuts and key focus need an active window, so the test waits for one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&button_));
  QSignalSpy clicks(&button_, &ovButton3::Click);
  QTest::keyClick(&button_, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 1);
  QTest::keyClick(&button_, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 2);
  // H is no access key of "&Go", so the count stays at 2.
  QTest::keyClick(&button_, Qt::Key_H, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 2);
}

TEST_F(Button3Widget, PointerLeavingRestoresTheNormalLookOnTheNextHoverTick) {
  fltest::ScopedVirtualClock clock;
  button_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button_));
  const QPoint origin = button_.mapToGlobal(QPoint(0, 0));
  QCursor::setPos(origin + QPoint(10, 10));
  // Where the pointer cannot be moved, CursorInside could never see it leave, so the test skips.
  if (QCursor::pos() != origin + QPoint(10, 10))
    GTEST_SKIP() << "the platform cannot move the pointer";
  // This move event puts the model in the hovered look before the pointer is moved away.
  SendMouse(button_, QEvent::MouseMove, {10, 10}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(button_.model().Look(), ButtonLook::Hovered);

  // The pixel just past the right edge still counts as inside.
  QCursor::setPos(origin + QPoint(80, 50));
  // 250 ms of pumping lets hover ticks run while the pointer sits at (80, 50), both coordinates
  // equal to the size.
  platform::PumpFor(250);
  EXPECT_EQ(button_.model().Look(), ButtonLook::Hovered);

  // x = 81 is outside; the model must return to the normal look within 100 ticks of the move.
  QCursor::setPos(origin + QPoint(81, 10));
  const int64_t left_at = platform::TickCount();
  ASSERT_TRUE(
      platform::PumpUntil([&] { return button_.model().Look() == ButtonLook::Normal; }, 1000));
  EXPECT_LE(platform::TickCount() - left_at, 100);
  EXPECT_EQ(button_.model().Shape().ColorMid2(), kBase);
}

// Without SetSelColors the default shape still shows a pressed look, and release restores the
// normal pixel.
TEST_F(OffscreenApp, WithoutABaseColourPressingPaintsAPressedLook) {
  ovButton3 button;
  button.resize(80, 30);
  const QRgb normal = Grab(button).pixel(40, 25);
  SendMouse(button, QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
  const QImage pressed = Grab(button);
  EXPECT_NE(pressed.pixel(40, 25), normal);
  EXPECT_EQ(pressed.pixel(40, 25), ToQRgb(button.model().Shape().Render().At(40, 25)));
  SendMouse(button, QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Grab(button).pixel(40, 25), normal);
}

// A window in which another control has the focus, so that showing the
// button does not focus (and so hover) it. The window owns both.
struct FocusElsewhere {
  // window is declared before first and button, so it exists when their initializers parent them
  // to it, and it deletes both when destroyed.
  FocusElsewhere() {
    first->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(0, 20, 80, 50);
    window.resize(100, 80);
  }
  QWidget window;
  QWidget* first = new QWidget(&window);
  ovButton3* button = new ovButton3(&window);
};

TEST_F(OffscreenApp, ABaseColourIsTheNormalLookOnceShown) {
  FocusElsewhere window;
  ovButton3* button = window.button;
  button->SetSelColors(kBase);
  // Sampled before showing: until Shown reaches the model the base colour is not yet the normal
  // look.
  const QRgb grey = Grab(*button).pixel(40, 30);
  window.window.show();
  window.first->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window.window));
  ASSERT_FALSE(button->hasFocus());
  const QImage image = Grab(*button);
  EXPECT_NE(image.pixel(40, 30), grey);
  // An independent shape with the same size, base colour and default border gives the expected
  // pixels in the body and near the top border.
  ShapeGrad3 expected;
  expected.Resize(80, 50);
  expected.SetSelColors(kBase);
  expected.SetBorderColor(Button3::kDefaultBorderColor);
  EXPECT_EQ(image.pixel(40, 30), ToQRgb(expected.Render().At(40, 30)));
  EXPECT_EQ(image.pixel(40, 2), ToQRgb(expected.Render().At(40, 2)));
}

TEST_F(Button3Widget, HeldLooksAreShownAndStay) {
  fltest::ScopedVirtualClock clock;
  const QRgb normal = Grab(button_).pixel(40, 30);
  // A held look must survive showing, focus loss, a far pointer and three hover intervals.
  button_.HoldLook(ButtonLook::Hovered);
  // Focus, leaving and hover ticks change nothing.
  button_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button_));
  QCursor::setPos(button_.mapToGlobal(QPoint(300, 300)));
  button_.clearFocus();
  platform::PumpFor(Button3::kHoverInterval * 3);
  const QRgb hovered = Grab(button_).pixel(40, 30);
  EXPECT_EQ(button_.model().Look(), ButtonLook::Hovered);
  EXPECT_NE(hovered, normal);
  // Holding Pressed swallows the click: no signal is raised and the look stays Pressed.
  button_.HoldLook(ButtonLook::Pressed);
  QSignalSpy clicks(&button_, &ovButton3::Click);
  QTest::mouseClick(&button_, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_EQ(button_.model().Look(), ButtonLook::Pressed);
  const QRgb pressed = Grab(button_).pixel(40, 30);
  EXPECT_NE(pressed, hovered);
  EXPECT_NE(pressed, normal);
}

TEST_F(Button3Widget, FocusMarkIsDrawnWhileFocused) {
  button_.show();
  button_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&button_));
  // Dots of the caption colour down the mark's left edge, 3 pixels in.
  auto dots = [this] {
    const QImage image = Grab(button_);
    int count = 0;
    // The frame's left edge lies at x = 3, the focus inset; rows 3 to 46 are scanned, and at least
    // 10 dotted pixels are expected once focused.
    for (int y = 3; y < 47; ++y) count += image.pixel(3, y) == ToQRgb(Button3::kCaptionColor);
    return count;
  };
  button_.clearFocus();
  ASSERT_FALSE(button_.hasFocus());
  EXPECT_EQ(dots(), 0);
  button_.setFocus();
  ASSERT_TRUE(button_.hasFocus());
  EXPECT_GE(dots(), 10);
}

TEST_F(Button3Widget, APictureForRatioTwoTakesItsLogicalSize) {
  QPixmap picture(48, 48);
  // A 48x48 pixmap at ratio 2 is 24x24 logical, so it is centred at x = (80 - 24) / 2 = 28.
  picture.setDevicePixelRatio(2);
  picture.fill(QColor(255, 0, 0));
  button_.SetImage(picture);
  Grab(button_);  // a hidden widget takes its size when painted
  const PixelRect at = button_.model().Layout().picture;
  EXPECT_EQ(at.width, 24);
  EXPECT_EQ(at.height, 24);
  EXPECT_EQ(at.left, (80 - 24) / 2);
  // Rendering into a double-size image at ratio 2 puts the picture on device pixels 56 to 103
  // across, so the pixel at 104 is not red.
  QImage image(button_.size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  button_.render(&image);
  EXPECT_EQ(image.pixel(at.left * 2, at.top * 2), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(at.left * 2 + 47, at.top * 2 + 47), qRgb(255, 0, 0));
  EXPECT_NE(image.pixel(at.left * 2 + 48, at.top * 2 + 47), qRgb(255, 0, 0));
}

}  // namespace
}  // namespace controls
