/*
 * Binds a Button3 model to a Qt widget. The constructor points the model's change, click and
 * cursor-probe callbacks at repaint, the Click signal and a global cursor test, then measures the
 * caption and sizes the model. Caption and font setters re-measure the caption with Qt font
 * metrics so the model's layout has the text size. Painting layers the model's rendered shape,
 * then the picture and caption at the layout's rectangles, then a dotted focus frame. Mouse events
 * first bring the model's size up to the widget's; key, focus and visibility events go straight to
 * the model.
 */
#include "controls/qt/ov_button3.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

#include "controls/qt/ov_shape_grad3.h"

namespace controls {
namespace {

// Inset of the dotted focus frame from every edge: for an 80x50 button the frame rectangle is
// QRect(3, 3, 73, 43).
constexpr int kFocusInset = 3;

}  // namespace

ovButton3::ovButton3(QWidget* parent) : QWidget(parent) {
  // Each paint starts with the model's shape image drawn from the origin at the model's size,
  // which resizes keep equal to the widget's, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  model_.SetOnChange([this] { update(); });
  model_.SetOnClick([this] { emit Click(); });
  // The model's hover timer asks this probe whether the pointer is still inside, which catches a
  // pointer that left without a move event reaching the widget.
  model_.SetCursorProbe([this] { return CursorInside(); });
  MeasureCaption();
  model_.Resize(width(), height());
}

bool ovButton3::CursorInside() const {
  // Edges included: the pixel just past the right and bottom edge counts.
  const QRect rect(mapToGlobal(QPoint(0, 0)), size() + QSize(1, 1));
  // For a button at global (0, 0) sized 80x50, the point (80, 50) is inside and (81, 10) is not.
  return rect.contains(QCursor::pos());
}

void ovButton3::SetImage(const QPixmap& picture) {
  picture_ = picture;
  // Laid out in device-independent pixels: a picture drawn for a ratio-2
  // screen takes the room of its logical size.
  const QSize size = picture.isNull() ? QSize() : picture.deviceIndependentSize().toSize();
  model_.SetPictureSize(size.width(), size.height());
}

// The model takes the caption first, since both the measurement and the access key read it back
// from the model.
void ovButton3::SetCaption(const QString& caption) {
  model_.SetCaption(caption.toStdString());
  MeasureCaption();
  UpdateAccessKey();
}

void ovButton3::SetToolTipText_(const QString& text) {
  model_.SetToolTipText_(text.toStdString());
  setToolTip(text);
}

void ovButton3::SetFontSize(int points) {
  model_.SetFontSize(points);
  MeasureCaption();
}

void ovButton3::SetMousePointer(int pointer) {
  if (pointer == kCustomPointer) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void ovButton3::MeasureCaption() {
  QFont caption_font = font();
  // Point size 8 is used when the model's size is zero or less; paintEvent applies the same rule,
  // so the measured and the drawn text match.
  caption_font.setPointSize(model_.FontSize() > 0 ? model_.FontSize() : 8);
  const QFontMetrics metrics(caption_font);
  const QString text = QString::fromStdString(CaptionText(model_.Caption()));
  model_.SetCaptionSize(metrics.horizontalAdvance(text), metrics.height());
}

void ovButton3::UpdateAccessKey() {
  // The previous shortcut is deleted before a new one is made, so only one Alt key is live; a key
  // of 0 leaves none.
  delete access_key_;
  access_key_ = nullptr;
  const char key = model_.AccessKey();
  if (key == 0) return;
  // Qt::Key codes for A to Z and 0 to 9 equal their ASCII codes, so the character serves directly
  // as the key.
  access_key_ = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(key)), this);
  connect(access_key_, &QShortcut::activated, this, [this] { model_.GotFocus(true); });
}

void ovButton3::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(QPoint(0, 0), ToQImage(model_.Shape().Render()));
  const ButtonLayout& layout = model_.Layout();
  if (model_.PictureVisible() && !picture_.isNull()) {
    painter.drawPixmap(QPoint(layout.picture.left, layout.picture.top), picture_);
  }
  if (layout.caption_visible) {
    QFont caption_font = font();
    caption_font.setPointSize(model_.FontSize() > 0 ? model_.FontSize() : 8);
    painter.setFont(caption_font);
    painter.setPen(QColor(ToQRgb(model_.CaptionColor())));
    const QRect rect(layout.caption.left, layout.caption.top, layout.caption.width,
                     layout.caption.height);
    painter.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic, Caption());
  }
  if (hasFocus()) {
    // The focus mark: a dotted frame just inside the border.
    painter.setPen(QPen(QColor(ToQRgb(model_.CaptionColor())), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(kFocusInset, kFocusInset, width() - 2 * kFocusInset - 1,
                           height() - 2 * kFocusInset - 1));
  }
}

void ovButton3::resizeEvent(QResizeEvent* /*event*/) { model_.Resize(width(), height()); }

void ovButton3::SyncSize() {
  // A hidden widget gets its resize event only when shown; what lies inside
  // must still follow the size it has now.
  if (model_.Shape().Width() != width() || model_.Shape().Height() != height()) {
    model_.Resize(width(), height());
  }
}

// Moves report every button held (buttons()); press and release below report only the one that
// changed (button()).
void ovButton3::mouseMoveEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  model_.MouseMove(MouseButtonBits(event->buttons()), at.x(), at.y());
}

void ovButton3::mousePressEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  model_.MouseDown(MouseButtonBits(event->button()), at.x(), at.y());
}

void ovButton3::mouseReleaseEvent(QMouseEvent* event) {
  SyncSize();
  const QPoint at = event->position().toPoint();
  model_.MouseUp(MouseButtonBits(event->button()), at.x(), at.y());
}

void ovButton3::keyPressEvent(QKeyEvent* event) {
  // Auto-repeat is skipped so holding Space acts once; other keys get QWidget's default handling.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    model_.KeySpace();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ovButton3::focusInEvent(QFocusEvent* /*event*/) {
  update();
  // Focus that arrives by an access key clicks; the shortcut handles that,
  // so plain focus only hovers.
  model_.GotFocus(false);
}

void ovButton3::focusOutEvent(QFocusEvent* /*event*/) {
  update();
  model_.LostFocus();
}

void ovButton3::showEvent(QShowEvent* /*event*/) { model_.Shown(); }

void ovButton3::hideEvent(QHideEvent* /*event*/) { model_.Hidden(); }

}  // namespace controls
