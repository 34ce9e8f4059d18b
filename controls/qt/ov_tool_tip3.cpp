/*
 * Paints OVToolTip3 from its ToolTip3 model and routes clicks back into it. The widget tells the
 * model its size only when the size has changed, and it does this at paint time and before each
 * hit test, not only on resize. A paint first fills the whole rect with the border colour, then
 * the panel with the back colour, then the shape's gradient clipped to the panel, then the wrapped
 * lines clipped to the label. Model changes schedule a repaint and model clicks emit Click. A left
 * press followed by a left release inside the widget is passed on as a label click or a control
 * click, depending on where it lands.
 */
#include "controls/qt/ov_tool_tip3.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "controls/qt/ov_shape_grad3.h"

namespace controls {
namespace {

// PixelRect keeps width and height, matching QRect's (x, y, w, h) constructor.
QRect ToQRect(const PixelRect& r) { return QRect(r.left, r.top, r.width, r.height); }

}  // namespace

OVToolTip3::OVToolTip3(QWidget* parent) : QWidget(parent) {
  // The border fill covers all of rect(), so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  model_.SetOnChange([this] { update(); });
  model_.SetOnClick([this] { emit Click(); });
  // Gives the model its starting size before any paint.
  SyncSize();
}

QFont OVToolTip3::TextFont() const {
  QFont text_font = font();
  // A size of zero or less falls back to kDefaultFontSize.
  text_font.setPointSizeF(model_.FontSize() > 0 ? model_.FontSize() : ToolTip3::kDefaultFontSize);
  return text_font;
}

WrappedText OVToolTip3::ShownText() const {
  const QFontMetrics metrics(TextFont());
  TextMetrics measure;
  // Measuring with the same font the paint uses keeps the model's wrap widths equal to the drawn
  // widths.
  measure.width = [&metrics](const std::string& line) {
    return metrics.horizontalAdvance(QString::fromStdString(line));
  };
  measure.line_height = metrics.height();
  return model_.TextLayout(measure);
}

void OVToolTip3::SyncSize() {
  // A default QSize is (-1, -1), so the first call always reaches the model.
  if (model_size_ == size()) return;
  model_size_ = size();
  model_.Resize(width(), height());
}

void OVToolTip3::paintEvent(QPaintEvent* /*event*/) {
  SyncSize();
  const ToolTipLayout& layout = model_.Layout();
  QPainter painter(this);
  // The panel lies inside the border; the gradient shape lies on the panel
  // at the panel's origin and is cut by the panel's edges.
  painter.fillRect(rect(), QColor(ToQRgb(model_.ColorBorder())));
  const QRect panel = ToQRect(layout.panel);
  painter.fillRect(panel, QColor(ToQRgb(model_.BackColor())));
  painter.save();
  painter.setClipRect(panel);
  painter.drawImage(panel.topLeft(), ToQImage(model_.Shape().Render()));
  painter.restore();

  const QRect label = ToQRect(layout.label);
  // This clip replaces the panel clip, so lines that go past the label's bottom are cut.
  painter.setClipRect(label);
  painter.setFont(TextFont());
  painter.setPen(QColor(ToQRgb(model_.ForeColor())));
  const QFontMetrics metrics(TextFont());
  int top = label.top();
  for (const std::string& line : ShownText().lines) {
    // TextSingleLine stops Qt from wrapping again, because the model has already wrapped each
    // line.
    painter.drawText(QRect(label.left(), top, label.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     QString::fromStdString(line));
    top += metrics.height();
  }
}

void OVToolTip3::resizeEvent(QResizeEvent* /*event*/) { SyncSize(); }

void OVToolTip3::mousePressEvent(QMouseEvent* event) {
  // Any other button disarms a press made earlier.
  pressed_ = event->button() == Qt::LeftButton;
}

void OVToolTip3::mouseReleaseEvent(QMouseEvent* event) {
  const bool was_pressed = pressed_;
  // Cleared before the checks, so one press can produce at most one click.
  pressed_ = false;
  if (!was_pressed || event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  if (!rect().contains(at)) return;  // released elsewhere: no click
  // Brings the layout up to the current size before the hit test.
  SyncSize();
  if (ToQRect(model_.Layout().label).contains(at)) {
    model_.LabelClicked();
  } else {
    model_.ControlClicked();
  }
}

}  // namespace controls
