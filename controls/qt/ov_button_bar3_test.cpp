/*
 * Tests render an ovButtonBar3 through the fixture's Grab and read single pixel rows, or single
 * pixels, to check where the model placed icons, separators, the highlight, captions, markers and
 * backgrounds. Each test starts from a 200 by 30 bar that has already been painted once, so the
 * model's geometry is current before a test reads it. Mouse input is either a QMouseEvent sent
 * straight to the widget or a QTest click, and signals are recorded with QSignalSpy. Only tests
 * that need a real pointer position, an active window for access keys, or a tool tip show the
 * widget and wait for it.
 */
#include "controls/qt/ov_button_bar3.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <vector>

#include "controls/qt/offscreen_app.h"
#include "controls/qt/ov_shape_grad3.h"
#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace controls {
namespace {

// Pure, fully opaque colours, so a painted pixel compares exactly against rgb(); a blended or
// scaled pixel never matches.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);

// The default size of 16 matches the bar's 16-pixel icon slot, so the icon is drawn unscaled and
// each of its rows gives exactly 16 matching columns.
QIcon Solid(const QColor& colour, int size = 16) {
  QPixmap pixmap(size, size);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// sendEvent delivers synchronously, so the widget's handlers have already run when this returns.
// `button` is the button that changed and `held` is the set down after the event, so a release
// passes NoButton.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), button, held,
                    Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

// The x of every column of row `y` painted in `colour`.
std::vector<int> ColumnsOf(const QImage& image, int y, const QColor& colour) {
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    // Exact equality, so an anti-aliased or greyed pixel does not count; counts such as 16
    // therefore prove an unscaled icon row.
    if (image.pixel(x, y) == colour.rgb()) columns.push_back(x);
  }
  return columns;
}

// Every test starts with an empty 200 by 30 bar.
class ButtonBar3Widget : public OffscreenApp {
 protected:
  void SetUp() override { Resize(200, 30); }

  // A hidden widget learns its size when painted (or shown): paint once so
  // that the model's geometry is the one the test reads.
  void Resize(int width, int height) {
    bar_.resize(width, height);
    Grab(bar_);
  }

  // Where icon `index` is painted: its top-left and bottom-right pixels.
  QRect IconRect(int index) const {
    // icon_left and icon_top are along/across coordinates of the model; ToXY turns them into
    // widget x/y, so the same helper serves vertical bars.
    const ButtonBarItem& item = bar_.model().Item(index);
    // The size is fixed at 16, the default icon size; the tests use it only with 16-pixel icons.
    const BarRect xy = bar_.model().ToXY(BarRect{item.icon_left, item.icon_top, 16, 16});
    return QRect(xy.left, xy.top, xy.width, xy.height);
  }

  ovButtonBar3 bar_;
};

TEST_F(ButtonBar3Widget, PaintsIconsAndOneSeparatorWhereTheArrangementSays) {
  bar_.Add(Solid(kRed));
  bar_.Add();
  bar_.Add();  // directly after a separator: hidden
  bar_.Add(Solid(kGreen));
  bar_.Add(Solid(kBlue));
  const QImage image = Grab(bar_);
  // Row 9 crosses the icons: 5 pixels in, each button 18 wide with its
  // 16-pixel icon centred, the separator 2 + 5 wide between them.
  const int row = 9;
  std::vector<int> red = ColumnsOf(image, row, kRed);
  ASSERT_EQ(red.size(), 16u);
  EXPECT_EQ(red.front(), 6);
  std::vector<int> dark = ColumnsOf(image, row, QColor(ToQRgb(ovButtonBar3::kSeparatorDark)));
  // Style 2 draws a line at the left end in the same grey.
  ASSERT_FALSE(dark.empty());
  EXPECT_EQ(dark.front(), 0);
  // Drops column 0, the end line of style 2. Exactly one dark column must then remain, proving the
  // second Add(), right after a separator, painted nothing.
  dark.erase(dark.begin());
  EXPECT_EQ(dark, std::vector<int>{23 + 2});
  std::vector<int> green = ColumnsOf(image, row, kGreen);
  ASSERT_EQ(green.size(), 16u);
  // The red button ends at 5 + 18 = 23, the separator adds 7, and centring the 16-pixel icon in
  // the 18-pixel button adds 1, giving 31.
  EXPECT_EQ(green.front(), 5 + 18 + 7 + 1);
  std::vector<int> blue = ColumnsOf(image, row, kBlue);
  ASSERT_EQ(blue.size(), 16u);
  EXPECT_EQ(blue.front(), green.front() + 18);
  // The separator stands one pixel below the top, as high as the bar less two.
  const int x = dark.front();
  // In the 30-high bar the line covers rows 1 to 28 only.
  EXPECT_NE(image.pixel(x, 0), ToQRgb(ovButtonBar3::kSeparatorDark));
  EXPECT_EQ(image.pixel(x, 1), ToQRgb(ovButtonBar3::kSeparatorDark));
  EXPECT_EQ(image.pixel(x, 28), ToQRgb(ovButtonBar3::kSeparatorDark));
  EXPECT_NE(image.pixel(x, 29), ToQRgb(ovButtonBar3::kSeparatorDark));
}

TEST_F(ButtonBar3Widget, HiddenButtonLeavesNoGapAndNoPaint) {
  bar_.Add(Solid(kRed));
  bar_.Add(Solid(kGreen));
  bar_.Add(Solid(kBlue));
  bar_.SetVisible_(1, false);
  const QImage image = Grab(bar_);
  EXPECT_TRUE(ColumnsOf(image, 9, kGreen).empty());
  const std::vector<int> blue = ColumnsOf(image, 9, kBlue);
  ASSERT_EQ(blue.size(), 16u);
  // With button 1 hidden, blue takes its slot at 6 + 18 = 24. Once it is shown again blue moves
  // back to 6 + 36 = 42.
  EXPECT_EQ(blue.front(), 6 + 18);
  bar_.SetVisible_(1, true);
  EXPECT_EQ(ColumnsOf(Grab(bar_), 9, kBlue).front(), 6 + 36);
}

TEST_F(ButtonBar3Widget, VerticalBarStacksTheIconsCentredAcross) {
  // The bar is resized before the buttons are added, so the arrangement is made for a bar 30 wide:
  // the icons start at (30 - 16) / 2 = 7.
  Resize(30, 200);
  bar_.SetOrientation(tOrientation::vert);
  bar_.Add(Solid(kRed));
  bar_.Add();
  bar_.Add(Solid(kGreen));
  const QImage image = Grab(bar_);
  const QRect red = IconRect(0);
  const QRect green = IconRect(2);
  EXPECT_EQ(red.left(), (30 - 16) / 2);
  EXPECT_EQ(green.left(), red.left());
  // The red button is 18 long and the separator 7, so green starts 25 pixels further down.
  EXPECT_EQ(green.top(), red.top() + 18 + 7);
  EXPECT_EQ(image.pixel(red.topLeft()), kRed.rgb());
  EXPECT_EQ(image.pixel(red.bottomRight()), kRed.rgb());
  EXPECT_EQ(image.pixel(green.topLeft()), kGreen.rgb());
  EXPECT_EQ(image.pixel(green.bottomRight()), kGreen.rgb());
  // The separator runs across the bar.
  const int y = bar_.model().Item(1).left + 2;
  EXPECT_EQ(image.pixel(15, y), ToQRgb(ovButtonBar3::kSeparatorDark));
  EXPECT_EQ(image.pixel(15, y + 1), ToQRgb(ovButtonBar3::kSeparatorLight));
}

TEST_F(ButtonBar3Widget, ClickRaisesTheButtonsIndex) {
  bar_.Add(Solid(kRed));
  bar_.Add();
  bar_.Add(Solid(kGreen));
  QSignalSpy clicks(&bar_, &ovButtonBar3::Click);
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::NoModifier, IconRect(2).center());
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::NoModifier, IconRect(0).center());
  // (25, 9) is the separator's dark line found in the first test; clicking it must raise nothing.
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::NoModifier, QPoint(25, 9));  // separator
  ASSERT_EQ(clicks.count(), 2);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 2);
  EXPECT_EQ(clicks.at(1).at(0).toInt(), 0);
}

TEST_F(ButtonBar3Widget, PressAndReleaseOutsideDoesNotClickButOtherButtonsReport) {
  bar_.Add(Solid(kRed));
  QSignalSpy clicks(&bar_, &ovButtonBar3::Click);
  QSignalSpy ups(&bar_, &ovButtonBar3::MouseUpButton);
  const QPoint on = IconRect(0).center();
  SendMouse(bar_, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
  SendMouse(bar_, QEvent::MouseMove, {150, 10}, Qt::NoButton, Qt::LeftButton);
  // The left button is pressed on the button, moved off with the button still held, and released
  // at 150, so no Click may follow.
  SendMouse(bar_, QEvent::MouseButtonRelease, {150, 10}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(clicks.count(), 0);
  SendMouse(bar_, QEvent::MouseButtonPress, on, Qt::RightButton, Qt::RightButton);
  SendMouse(bar_, QEvent::MouseButtonRelease, on, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(clicks.count(), 0);
  // The single MouseUpButton comes from the right button; the left release away from any button
  // reported none.
  ASSERT_EQ(ups.count(), 1);
  EXPECT_EQ(ups.at(0).at(0).toInt(), ovShapeGrad3::kRightButton);
}

TEST_F(ButtonBar3Widget, HoverAndPressPaintTheHighlightInTheirColours) {
  bar_.Add(Solid(kRed));
  const BarRect rect = bar_.model().HighlightRect(0);
  // A pixel near the highlight's left edge, below the icon, where only the background or the
  // highlight can show.
  const QPoint beside_icon(rect.left + 1, rect.top + rect.height - 3);  // under the icon
  const QRgb background = ToQRgb(ovButtonBar3::kDefaultBackground);
  EXPECT_EQ(Grab(bar_).pixel(beside_icon), background);

  SendMouse(bar_, QEvent::MouseMove, IconRect(0).center(), Qt::NoButton, Qt::NoButton);
  // The expected hover is a standalone ShapeGrad3 of the highlight's size, rendered with the hover
  // colour and the hover border; pixels are compared at the same offset inside the rectangle.
  ShapeGrad3 expected;
  expected.Resize(rect.width, rect.height);
  expected.SetSelColors(ButtonBar3::kDefaultHoverColor);
  expected.SetBorderColor(bar_.model().HoverBorderColor());
  const PixelBuffer hover = expected.Render();
  QImage image = Grab(bar_);
  EXPECT_EQ(image.pixel(beside_icon), ToQRgb(hover.At(1, rect.height - 3)));
  EXPECT_EQ(image.pixel(rect.left, rect.top), ToQRgb(bar_.model().HoverBorderColor()));

  SendMouse(bar_, QEvent::MouseButtonPress, IconRect(0).center(), Qt::LeftButton, Qt::LeftButton);
  // Pressing renders the same shape with the hover colour contrasted by 1.3.
  expected.SetSelColors(ContrastColor(ButtonBar3::kDefaultHoverColor, 1.3));
  const PixelBuffer pressed = expected.Render();
  image = Grab(bar_);
  EXPECT_EQ(image.pixel(beside_icon), ToQRgb(pressed.At(1, rect.height - 3)));
  // Ensures the test can tell pressed from hover at this pixel.
  EXPECT_NE(pressed.At(1, rect.height - 3), hover.At(1, rect.height - 3));
}

TEST_F(ButtonBar3Widget, PointerLeavingHidesTheHighlightOnTheNextHoverTick) {
  fltest::ScopedVirtualClock clock;
  bar_.Add(Solid(kRed));
  // The hover tick checks the real pointer position, so the widget must be shown and the system
  // cursor moved; a platform that cannot move it skips the test.
  bar_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar_));
  const QPoint origin = bar_.mapToGlobal(QPoint(0, 0));
  const QPoint on = IconRect(0).center();
  QCursor::setPos(origin + on);
  if (QCursor::pos() != origin + on) GTEST_SKIP() << "the platform cannot move the pointer";
  SendMouse(bar_, QEvent::MouseMove, on, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(bar_.model().HighlightIndex(), 0);
  // PumpFor runs the platform loop that drives the hover timer; three intervals with the pointer
  // still inside keep the highlight.
  platform::PumpFor(ButtonBar3::kHoverInterval * 3);
  EXPECT_EQ(bar_.model().HighlightIndex(), 0);

  QCursor::setPos(origin + QPoint(150, 10));
  // Once the pointer is outside, a single interval is enough to clear the highlight.
  platform::PumpFor(ButtonBar3::kHoverInterval);
  EXPECT_EQ(bar_.model().HighlightIndex(), -1);
  const BarRect rect = bar_.model().HighlightRect(0);
  EXPECT_EQ(Grab(bar_).pixel(rect.left, rect.top), ToQRgb(ovButtonBar3::kDefaultBackground));
}

TEST_F(ButtonBar3Widget, DisabledButtonShowsItsDisabledIconAndDoesNotClick) {
  bar_.Add(Solid(kRed), Solid(kGrey));
  bar_.Add(Solid(kGreen));
  bar_.Setenabled_(0, false);
  QSignalSpy clicks(&bar_, &ovButtonBar3::Click);
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::NoModifier, IconRect(0).center());
  EXPECT_EQ(clicks.count(), 0);
  // Shifted by 1 pixel so it is a new position; a disabled button still gets no highlight.
  SendMouse(bar_, QEvent::MouseMove, IconRect(0).center() + QPoint(1, 0), Qt::NoButton,
            Qt::NoButton);
  EXPECT_EQ(bar_.model().HighlightIndex(), -1);
  const QImage image = Grab(bar_);
  EXPECT_EQ(image.pixel(IconRect(0).center()), kGrey.rgb());
  // Without a disabled icon of its own the icon is drawn greyed.
  bar_.Setenabled_(1, false);
  const QRgb greyed = Grab(bar_).pixel(IconRect(1).center());
  EXPECT_NE(greyed, kGreen.rgb());
  // A grey has equal red and blue channels, and the NE check rules out the unchanged pure green.
  EXPECT_EQ(qRed(greyed), qBlue(greyed));
}

TEST_F(ButtonBar3Widget, AccessKeyClicksEveryMarkedCaptionInIndexOrder) {
  bar_.Add(Solid(kRed));
  bar_.Add(Solid(kGreen));
  bar_.Add(Solid(kBlue));
  bar_.SetCaption(0, "&Dial");
  bar_.SetCaption(1, "&Open");
  // "&&" is a literal ampersand, not a key; "&d" is, and it matches Alt+D just as "&Dial" does, so
  // one key clicks two buttons.
  bar_.SetCaption(2, "Hang up && &drop");
  bar_.show();
  // The widget is shown and made active, since Qt delivers shortcuts only to the active window.
  bar_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&bar_));
  QSignalSpy clicks(&bar_, &ovButtonBar3::Click);
  QTest::keyClick(&bar_, Qt::Key_D, Qt::AltModifier);
  ASSERT_EQ(clicks.count(), 2);
  EXPECT_EQ(clicks.at(0).at(0).toInt(), 0);
  EXPECT_EQ(clicks.at(1).at(0).toInt(), 2);
  QTest::keyClick(&bar_, Qt::Key_O, Qt::AltModifier);
  ASSERT_EQ(clicks.count(), 3);
  EXPECT_EQ(clicks.at(2).at(0).toInt(), 1);
  QTest::keyClick(&bar_, Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 3);
  // Captions replaced: the old keys are gone.
  bar_.SetCaption(1, "Open");
  QTest::keyClick(&bar_, Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 3);
}

TEST_F(ButtonBar3Widget, CaptionsUnderTheIconsArePaintedInTheirColour) {
  // 40 pixels high so a caption fits under the icon.
  Resize(200, 40);
  bar_.SetShowLabel(true);
  bar_.SetForeColorCaption(0x0000FF);  // red
  bar_.SetBackColorCaption(0x00FF00);  // green
  bar_.Add(Solid(kBlue));
  bar_.SetCaption(0, "Dial");
  const ButtonBarItem& item = bar_.model().Item(0);
  ASSERT_TRUE(item.show_caption);
  const QImage image = Grab(bar_);
  const QRect caption(item.caption_left, item.caption_top, item.caption_width, item.caption_height);
  ASSERT_FALSE(caption.isEmpty());
  // The caption box is filled with the caption back colour, so its corner is pure green.
  EXPECT_EQ(image.pixel(caption.topLeft()), kGreen.rgb());
  int reddish = 0;
  for (int y = caption.top(); y <= caption.bottom(); ++y) {
    for (int x = caption.left(); x <= caption.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Counts reddish pixels instead of exact ones because anti-aliased text rarely hits the
      // exact colour.
      if (qRed(p) > 128 && qBlue(p) < 64) ++reddish;
    }
  }
  EXPECT_GT(reddish, 5);  // the text is there, in the caption colour
  // Nothing of the caption leaks above its box.
  EXPECT_TRUE(ColumnsOf(image, caption.top() - 1, kGreen).empty());
}

// A caption-only button (a text item) starts its caption at the bar's top;
// its drop-down marker, 3 pixels above that, must still be drawn whole
// (it used to be cut to its tip, a stray dot).
TEST_F(ButtonBar3Widget, DropDownMarkerOfATextItemIsDrawnWhole) {
  Resize(200, 30);
  bar_.SetShowLabel(true);
  bar_.SetForeColorCaption(0x0000FF);  // red
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  // A transparent icon with the drop-down flag; the assertions check that the model treats it as a
  // text item with a marker.
  bar_.Add(QIcon(blank), QIcon(), -1, "------", QString(), kAddFlagDropDown);
  const ButtonBarItem& item = bar_.model().Item(0);
  ASSERT_TRUE(item.text_item);
  ASSERT_TRUE(item.flags & kButtonFlagDropDown);
  const QImage image = Grab(bar_);
  // Every red pixel is the marker: a triangle 7 wide at its top row, 1 at
  // its tip, right of the item's left half and inside the bar.
  int top_row = -1;
  int bottom_row = -1;
  for (int y = 0; y < image.height(); ++y) {
    const std::vector<int> red = ColumnsOf(image, y, kRed);
    if (red.empty()) continue;
    if (top_row < 0) {
      top_row = y;
      EXPECT_EQ(red.size(), 7u);
      EXPECT_EQ(red.front(), item.marker_left);
    }
    bottom_row = y;
    EXPECT_GE(red.front(), item.left + item.width / 2);
  }
  // The marker must start below row 0; a cut marker would show only its tip.
  ASSERT_GT(top_row, 0) << "no marker, or cut at the bar's top";
  EXPECT_EQ(ColumnsOf(image, bottom_row, kRed).size(), 1u);
  // 7 wide at the top and 1 at the tip over four rows, so bottom minus top is 3.
  EXPECT_EQ(bottom_row - top_row, 3);
}

TEST_F(ButtonBar3Widget, PressedFrameIsPaintedBehindTheButton) {
  bar_.Add(Solid(kRed));
  bar_.SetButtonPressed(0, true);
  const BarRect rect = bar_.model().HighlightRect(0);
  const QImage image = Grab(bar_);
  // Frame border at the highlight's corner; the fill shows just inside its bottom-left.
  EXPECT_EQ(image.pixel(rect.left, rect.top), ToQRgb(ButtonBar3::kPressedFrameBorder));
  EXPECT_EQ(image.pixel(rect.left + 1, rect.top + rect.height - 2),
            ToQRgb(ButtonBar3::kPressedFrameFill));
}

TEST_F(ButtonBar3Widget, ToolTipOfAButtonButNeverOfASeparator) {
  bar_.Add(Solid(kRed));
  bar_.Add();
  bar_.SetToolTipText_(0, "Dial the number");
  bar_.SetToolTipText_(1, "separator");
  EXPECT_EQ(bar_.ToolTipText_(0), "Dial the number");
  // Text set on a separator reads back empty.
  EXPECT_EQ(bar_.ToolTipText_(1), "");
}

TEST_F(ButtonBar3Widget, SizesStayInDeviceIndependentPixelsAtRatioTwo) {
  bar_.Add(Solid(kRed, 32));  // a 32-pixel icon for a 16-pixel slot
  bar_.Add(Solid(kGreen, 32));
  QImage image(bar_.size() * 2, QImage::Format_RGB32);
  image.setDevicePixelRatio(2);
  // Rendering into an image with a device pixel ratio of 2 maps each device-independent pixel to 2
  // by 2 device pixels, so a 32-pixel icon fills the 16-pixel slot exactly.
  bar_.render(&image);
  // The first icon covers device pixels 12..43 across and down (6..21 in
  // device-independent pixels: centred in the 27-pixel highlight from 1).
  const std::vector<int> red = ColumnsOf(image, 18, kRed);
  ASSERT_EQ(red.size(), 32u);
  EXPECT_EQ(red.front(), 12);
  EXPECT_NE(image.pixel(12, 11), kRed.rgb());
  EXPECT_EQ(image.pixel(12, 12), kRed.rgb());
  EXPECT_EQ(image.pixel(43, 43), kRed.rgb());
  EXPECT_NE(image.pixel(43, 44), kRed.rgb());
  // The second icon is 18 device-independent pixels further, 36 device pixels.
  EXPECT_EQ(ColumnsOf(image, 18, kGreen).front(), 12 + 36);
}

TEST_F(ButtonBar3Widget, IconsComeFromTheResourceFolderElseFromThePictureGiven) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QPixmap red(16, 16);
  red.fill(kRed);
  QPixmap grey(16, 16);
  grey.fill(kGrey);
  ASSERT_TRUE(red.save(folder.filePath("dial.png")));
  ASSERT_TRUE(grey.save(folder.filePath("dial_.png")));
  bar_.SetResfile(folder.path());
  // The files in the folder win over the picture given: "dial" paints red, not blue.
  bar_.Add(Solid(kBlue), QIcon(), -1, QString(), "dial");
  // With no "missing.png" in the folder, the given green picture is used.
  bar_.Add(Solid(kGreen), QIcon(), -1, QString(), "missing");  // falls back
  QImage image = Grab(bar_);
  EXPECT_EQ(image.pixel(IconRect(0).center()), kRed.rgb());
  EXPECT_EQ(image.pixel(IconRect(1).center()), kGreen.rgb());
  bar_.Setenabled_(0, false);
  image = Grab(bar_);
  EXPECT_EQ(image.pixel(IconRect(0).center()), kGrey.rgb());  // "dial_"
}

TEST_F(ButtonBar3Widget, BackgroundPicturesFollowTheStyle) {
  QPixmap left(4, 10);
  left.fill(kRed);
  QPixmap mid(10, 10);
  mid.fill(kGreen);
  // A 4-pixel-wide red left end and a green middle; row 25 lies below the icons, so only the
  // background shows there.
  bar_.SetBackgound(left, mid);
  struct Case {
    int style;
    QRgb at_left;  // column 2
    QRgb at_end;   // column 150
  };
  const QRgb plain = ToQRgb(ovButtonBar3::kDefaultBackground);
  // Column 2 falls inside the left picture for styles 2 and 5; style 3 shows only the middle, and
  // style 4 neither picture.
  for (const Case& c : {Case{2, kRed.rgb(), kGreen.rgb()}, Case{3, kGreen.rgb(), kGreen.rgb()},
                        Case{4, plain, plain}, Case{5, kRed.rgb(), kGreen.rgb()}}) {
    bar_.Setstyle(c.style);
    const QImage image = Grab(bar_);
    EXPECT_EQ(image.pixel(2, 25), c.at_left) << "style " << c.style;
    EXPECT_EQ(image.pixel(150, 25), c.at_end) << "style " << c.style;
    // Style 5 closes both ends with a line.
    const bool end_line = c.style == 5;
    // Column 199 is the last one, where style 5 draws its closing line.
    EXPECT_EQ(image.pixel(199, 25) == ToQRgb(ovButtonBar3::kDefaultEndLines), end_line)
        << "style " << c.style;
  }
}

TEST_F(ButtonBar3Widget, ToolTipShowsTheButtonsTextOnly) {
  bar_.Add(Solid(kRed));
  bar_.Add();
  bar_.SetToolTipText_(0, "Dial the number");
  bar_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar_));
  const QPoint on = IconRect(0).center();
  QHelpEvent help(QEvent::ToolTip, on, bar_.mapToGlobal(on));
  QApplication::sendEvent(&bar_, &help);
  EXPECT_EQ(QToolTip::text(), "Dial the number");
  // An accepted help event means the widget handled it and showed its own tip.
  EXPECT_TRUE(help.isAccepted());
  // Over a separator or the empty bar there is no tip.
  for (const QPoint off : {QPoint(bar_.model().Item(1).left + 2, 10), QPoint(150, 10)}) {
    QHelpEvent none(QEvent::ToolTip, off, bar_.mapToGlobal(off));
    QApplication::sendEvent(&bar_, &none);
    EXPECT_FALSE(none.isAccepted()) << off.x();
  }
}

TEST_F(ButtonBar3Widget, MouseEventsReachTheHostWithButtonsAndShiftKeys) {
  bar_.Add(Solid(kRed));
  QSignalSpy over(&bar_, &ovButtonBar3::MouseMoveButton);
  QSignalSpy outside(&bar_, &ovButtonBar3::MouseMove);
  QSignalSpy downs(&bar_, &ovButtonBar3::MouseDown);
  QSignalSpy ups(&bar_, &ovButtonBar3::MouseUp);
  const QPoint on = IconRect(0).center();
  QMouseEvent move(QEvent::MouseMove, QPointF(on), bar_.mapToGlobal(QPointF(on)), Qt::NoButton,
                   Qt::NoButton, Qt::ShiftModifier);
  QApplication::sendEvent(&bar_, &move);
  ASSERT_EQ(over.count(), 1);
  EXPECT_EQ(over.at(0).at(0).toInt(), 0);  // the button's index
  // For MouseMoveButton the second argument is the shift bits and the first the button index.
  EXPECT_EQ(over.at(0).at(1).toInt(), ovShapeGrad3::kShiftKey);
  SendMouse(bar_, QEvent::MouseMove, {150, 10}, Qt::NoButton, Qt::NoButton);
  ASSERT_EQ(outside.count(), 1);
  // MouseMove carries buttons, shift, x and y, so argument 2 is the x, 150.
  EXPECT_EQ(outside.at(0).at(2).toInt(), 150);
  QTest::mouseClick(&bar_, Qt::LeftButton, Qt::ControlModifier, QPoint(150, 10));
  ASSERT_EQ(downs.count(), 1);
  ASSERT_EQ(ups.count(), 1);
  EXPECT_EQ(downs.at(0).at(0).toInt(), ovShapeGrad3::kLeftButton);
  // Argument 0 of MouseDown is the button bits and argument 1 of MouseUp the shift bits.
  EXPECT_EQ(ups.at(0).at(1).toInt(), ovShapeGrad3::kCtrlKey);
}

TEST_F(ButtonBar3Widget, ClearRemovesButtonsIconsAndAccessKeys) {
  bar_.Add(Solid(kRed));
  bar_.SetCaption(0, "&Dial");
  bar_.Clear();
  EXPECT_EQ(bar_.count(), 0);
  EXPECT_TRUE(ColumnsOf(Grab(bar_), 9, kRed).empty());
  bar_.Add(Solid(kGreen));
  // After Clear the green button at index 0 paints like one on a fresh bar.
  EXPECT_EQ(ColumnsOf(Grab(bar_), 9, kGreen).size(), 16u);
  bar_.show();
  bar_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&bar_));
  QSignalSpy clicks(&bar_, &ovButtonBar3::Click);
  // Alt+D clicks nothing: the old "&Dial" key went with Clear, although index 0 exists again.
  QTest::keyClick(&bar_, Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(clicks.count(), 0);
}

}  // namespace
}  // namespace controls
