// OVToolTip3 as a Qt widget: a hint panel that stays on its window, a
// word-wrapped text on a gradient inside a thin border, raising Click when
// clicked. The model (controls/tool_tip3.h) owns the properties, the
// layout and the wrapping; this widget measures text in its font, paints
// the parts where the model says and forwards size and clicks. Colours are
// COLORREF values; sizes are device-independent pixels.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include "controls/tool_tip3.h"

namespace controls {

class OVToolTip3 : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString ToolTip READ ToolTip WRITE SetToolTip)
  Q_PROPERTY(uint ColorTop READ ColorTop WRITE SetColorTop)
  Q_PROPERTY(uint ColorBottom READ ColorBottom WRITE SetColorBottom)
  Q_PROPERTY(uint ColorBorder READ ColorBorder WRITE SetColorBorder)
  Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(uint ForeColor READ ForeColor WRITE SetForeColor)
  Q_PROPERTY(double FontSize READ FontSize WRITE SetFontSize)

 public:
  explicit OVToolTip3(QWidget* parent = nullptr);

  QString ToolTip() const { return QString::fromStdString(model_.ToolTip()); }
  void SetToolTip(const QString& text) { model_.SetToolTip(text.toStdString()); }
  uint ColorTop() const { return model_.ColorTop(); }
  void SetColorTop(uint c) { model_.SetColorTop(c); }
  uint ColorBottom() const { return model_.ColorBottom(); }
  void SetColorBottom(uint c) { model_.SetColorBottom(c); }
  uint ColorBorder() const { return model_.ColorBorder(); }
  void SetColorBorder(uint c) { model_.SetColorBorder(c); }
  uint BackColor() const { return model_.BackColor(); }
  void SetBackColor(uint c) { model_.SetBackColor(c); }
  uint ForeColor() const { return model_.ForeColor(); }
  void SetForeColor(uint c) { model_.SetForeColor(c); }
  double FontSize() const { return model_.FontSize(); }
  void SetFontSize(double points) { model_.SetFontSize(points); }

  // The text as drawn: wrapped to the label and cut at its bottom edge.
  WrappedText ShownText() const;
  const ToolTip3& model() const { return model_; }

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont TextFont() const;
  void SyncSize();

  ToolTip3 model_;
  QSize model_size_;
  bool pressed_ = false;
};

}  // namespace controls
