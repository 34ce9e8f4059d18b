/*
 * Wraps the ShapeGrad3 model in a QWidget. Each setter forwards to the model and schedules a
 * repaint; the colour and auto-redraw setters compare the model's draw count before and after, so
 * they repaint only when the model actually redrew. Painting copies the model's pixel buffer into
 * a QImage and draws image_back_, when set, over it. Mouse events become button and shift bit
 * masks and are re-emitted as signals. The free conversion functions are also used by the button
 * bar and its tests.
 */
#include "controls/qt/ov_shape_grad3.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

namespace controls {
// For example, left plus right gives kLeftButton | kRightButton. Other buttons map to no bit, so a
// press of one alone gives 0.
int MouseButtonBits(Qt::MouseButtons buttons) {
  int bits = 0;
  if (buttons & Qt::LeftButton) bits |= ovShapeGrad3::kLeftButton;
  if (buttons & Qt::RightButton) bits |= ovShapeGrad3::kRightButton;
  if (buttons & Qt::MiddleButton) bits |= ovShapeGrad3::kMiddleButton;
  return bits;
}

// Only Shift, Control and Alt are mapped; any other modifier adds no bit.
int ShiftKeyBits(Qt::KeyboardModifiers modifiers) {
  int bits = 0;
  if (modifiers & Qt::ShiftModifier) bits |= ovShapeGrad3::kShiftKey;
  if (modifiers & Qt::ControlModifier) bits |= ovShapeGrad3::kCtrlKey;
  if (modifiers & Qt::AltModifier) bits |= ovShapeGrad3::kAltKey;
  return bits;
}

// Copies each pixel into an opaque RGB32 image, writing each scan line directly.
QImage ToQImage(const PixelBuffer& pixels) {
  QImage image(pixels.width, pixels.height, QImage::Format_RGB32);
  for (int y = 0; y < pixels.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < pixels.width; ++x) line[x] = ToQRgb(pixels.At(x, y));
  }
  return image;
}

// Builds an opaque QRgb from the COLORREF's channels; as the bar tests use it, 0x0000FF gives pure
// red.
QRgb ToQRgb(Colorref colour) { return qRgb(RedOf(colour), GreenOf(colour), BlueOf(colour)); }

ovShapeGrad3::ovShapeGrad3(QWidget* parent) : QWidget(parent) {
  // paintEvent covers every pixel, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  model_.Resize(width(), height());
}

void ovShapeGrad3::UpdateIfDrawn(std::uint64_t draw_count_before) {
  // Repaints only when the call made the model draw, as seen by its draw count changing.
  if (model_.DrawCount() != draw_count_before) update();
}

void ovShapeGrad3::SetAutoRedraw(bool on) {
  const auto before = model_.DrawCount();
  model_.SetAutoRedraw(on);
  UpdateIfDrawn(before);
}

void ovShapeGrad3::SetSelColors(uint colour) {
  const auto before = model_.DrawCount();
  model_.SetSelColors(colour);
  UpdateIfDrawn(before);
}

void ovShapeGrad3::SetColorTop(uint colour) {
  const auto before = model_.DrawCount();
  model_.SetColorTop(colour);
  UpdateIfDrawn(before);
}

void ovShapeGrad3::SetColorBottom(uint colour) {
  const auto before = model_.DrawCount();
  model_.SetColorBottom(colour);
  UpdateIfDrawn(before);
}

void ovShapeGrad3::SetBorderColor(uint colour) {
  // Border, back colour, angle, style and picture changes repaint unconditionally.
  model_.SetBorderColor(colour);
  update();
}

void ovShapeGrad3::SetBackColor(uint colour) {
  model_.SetBackColor(colour);
  update();
}

void ovShapeGrad3::SetAngle(int pixels) {
  model_.SetAngle(pixels);
  update();
}

void ovShapeGrad3::SetBorderStyle(tBorder style) {
  model_.SetBorderStyle(style);
  update();
}

void ovShapeGrad3::SetBorderStyleValue(int style) {
  // Values 0 to 3 are the valid border styles; anything else leaves the style unchanged.
  if (style < 0 || style > 3) return;  // not a border style: ignored
  SetBorderStyle(static_cast<tBorder>(style));
}

void ovShapeGrad3::SetImageBack(const QPixmap& picture) {
  image_back_ = picture;
  model_.SetImageBack();
  update();
}

QPixmap ovShapeGrad3::GetPicture() const {
  // A set picture is returned as it is; otherwise the model is rendered fresh.
  if (!image_back_.isNull()) return image_back_;
  return QPixmap::fromImage(ToQImage(model_.Render()));
}

void ovShapeGrad3::RedrawIt() {
  model_.RedrawIt();
  update();
}

void ovShapeGrad3::Redraw() {
  model_.Redraw();
  update();
}

void ovShapeGrad3::Resize() {
  model_.Resize(width(), height());
  update();
}

void ovShapeGrad3::Clear() {
  model_.Clear();
  update();
}

void ovShapeGrad3::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), ToQImage(model_.Render()));
  // The picture is drawn unscaled at the top-left, over the rendered shape.
  if (!image_back_.isNull()) painter.drawPixmap(QPoint(0, 0), image_back_);
}

// Keeps the model's size equal to the widget's on every resize.
void ovShapeGrad3::resizeEvent(QResizeEvent* /*event*/) { Resize(); }

void ovShapeGrad3::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseMove(MouseButtonBits(event->buttons()), ShiftKeyBits(event->modifiers()), at.x(),
                 at.y());
}

void ovShapeGrad3::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // A press reports the button that changed, whereas a move reports all buttons held.
  emit MouseDown(MouseButtonBits(event->button()), ShiftKeyBits(event->modifiers()), at.x(),
                 at.y());
}

void ovShapeGrad3::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseUp(MouseButtonBits(event->button()), ShiftKeyBits(event->modifiers()), at.x(), at.y());
}

}  // namespace controls
