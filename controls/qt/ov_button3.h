// ovButton3 as a Qt widget: a push button drawn by the control library.
// The model (controls/button3.h) decides colours, layout and clicks; this
// widget paints the model's shape, picture and caption, measures the
// caption, and forwards mouse, keys, focus and visibility. Its hover timer
// is a form timer of the platform loop, so the program runs Qt inside that
// loop. Colours are COLORREF values; sizes are device-independent pixels.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "controls/button3.h"

class QShortcut;

namespace controls {

class ovButton3 : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(QString ToolTipText_ READ ToolTipText_ WRITE SetToolTipText_)
  Q_PROPERTY(int FontSize READ FontSize WRITE SetFontSize)
  Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
  Q_PROPERTY(uint ColorTop READ ColorTop WRITE SetColorTop)
  Q_PROPERTY(uint ColorBottom READ ColorBottom WRITE SetColorBottom)
  Q_PROPERTY(uint ColorTopHover READ ColorTopHover WRITE SetColorTopHover)
  Q_PROPERTY(uint ColorBottomHover READ ColorBottomHover WRITE SetColorBottomHover)
  Q_PROPERTY(uint BorderColor READ BorderColor WRITE SetBorderColor)
  Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(int LabelPos READ LabelPos WRITE SetLabelPos)

 public:
  // MousePointer value that shows the hand cursor.
  static constexpr int kCustomPointer = 99;

  explicit ovButton3(QWidget* parent = nullptr);

  void SetImage(const QPixmap& picture);
  QString Caption() const { return QString::fromStdString(model_.Caption()); }
  void SetCaption(const QString& caption);
  QString ToolTipText_() const { return QString::fromStdString(model_.ToolTipText_()); }
  void SetToolTipText_(const QString& text);
  int FontSize() const { return model_.FontSize(); }
  void SetFontSize(int points);
  bool Enabled() const { return model_.Enabled(); }
  void SetEnabled(bool enabled) { model_.SetEnabled(enabled); }
  uint ColorTop() const { return model_.ColorTop(); }
  void SetColorTop(uint c) { model_.SetColorTop(c); }
  uint ColorBottom() const { return model_.ColorBottom(); }
  void SetColorBottom(uint c) { model_.SetColorBottom(c); }
  uint ColorTopHover() const { return model_.ColorTopHover(); }
  void SetColorTopHover(uint c) { model_.SetColorTopHover(c); }
  uint ColorBottomHover() const { return model_.ColorBottomHover(); }
  void SetColorBottomHover(uint c) { model_.SetColorBottomHover(c); }
  void SetSelColors(uint c) { model_.SetSelColors(c); }
  void SetSelColors2(uint c) { model_.SetSelColors2(c); }
  void SetHoverColor(uint c) { model_.SetHoverColor(c); }
  void SetColorNoHover(uint c) { model_.SetColorNoHover(c); }
  uint BorderColor() const { return model_.BorderColor(); }
  void SetBorderColor(uint c) { model_.SetBorderColor(c); }
  uint BackColor() const { return model_.BackColor(); }
  void SetBackColor(uint c) { model_.SetBackColor(c); }
  tBorder BorderStyle() const { return model_.BorderStyle(); }
  void SetBorderStyle(tBorder style) { model_.SetBorderStyle(style); }
  int LabelPos() const { return model_.LabelPos(); }
  void SetLabelPos(int pos) { model_.SetLabelPos(pos); }
  void SetMousePointer(int pointer);
  // For display (a gallery): shows `look` and keeps it against the mouse.
  void HoldLook(ButtonLook look) { model_.HoldLook(look); }

  const Button3& model() const { return model_; }

 signals:
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void MeasureCaption();
  void SyncSize();
  void UpdateAccessKey();
  bool CursorInside() const;

  Button3 model_;
  QPixmap picture_;
  QShortcut* access_key_ = nullptr;
};

}  // namespace controls
