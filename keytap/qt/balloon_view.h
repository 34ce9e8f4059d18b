// frmBalloon as a Qt window: borderless, on top, shown without taking the
// focus, shaped by the layout's rounded body and stem (a window mask), faded
// through its window opacity on the model's steps. It paints the layout,
// outlines the shape, and forwards the mouse (drag, close image) to the
// model. Where nothing composites windows (X11 without a compositing
// manager, offscreen) balloons show and close without fading.
#pragma once

#include <QRegion>
#include <QWidget>

#include "keytap/balloon_window.h"

namespace keytap {

// Fonts and measure of the balloon's texts (Tahoma 8.25, caption and help bold).
QFont BalloonQFont(BalloonFont font);
TextMeasure QtBalloonMeasure();
// True when the windowing system blends translucent windows: always on
// Wayland, on X11 when a compositing manager owns _NET_WM_CM_S<screen>.
bool WindowsComposited();
// The window's shape for a layout (empty region: none).
QRegion BalloonRegion(const BalloonLayout& layout);

class BalloonView : public QWidget {
 public:
  explicit BalloonView(BalloonWindow& model);
  ~BalloonView() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void ShowLayout();
  void FollowDrag();
  bool OverClose(const QPoint& p) const;

  BalloonWindow& model_;
  QPoint origin_;
  bool close_pressed_ = false;
};

}  // namespace keytap
