// ovShapeGrad3 as a Qt widget: the gradient shape of the control library.
// The model (controls/shape_grad3.h) owns the properties and the pixels;
// this widget forwards its size, paints what the model renders and raises
// the mouse events so that a control hosting the shape receives them.
// Colours are COLORREF values (red in the lowest byte); sizes are
// device-independent pixels.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "controls/shape_grad3.h"

namespace controls {

class ovShapeGrad3 : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int PosColorMid_ READ PosColorMid_ WRITE SetPosColorMid_)
  Q_PROPERTY(int PosColorMid2_ READ PosColorMid2_ WRITE SetPosColorMid2_)
  Q_PROPERTY(bool AutoRedraw READ AutoRedraw WRITE SetAutoRedraw)
  Q_PROPERTY(uint ColorTop READ ColorTop WRITE SetColorTop)
  Q_PROPERTY(int linewidth READ linewidth WRITE Setlinewidth)
  Q_PROPERTY(uint ColorBottom READ ColorBottom WRITE SetColorBottom)
  Q_PROPERTY(uint ColorMid READ ColorMid WRITE SetColorMid)
  Q_PROPERTY(uint ColorMid2 READ ColorMid2 WRITE SetColorMid2)
  Q_PROPERTY(uint BorderColor READ BorderColor WRITE SetBorderColor)
  Q_PROPERTY(uint BackColor READ BackColor WRITE SetBackColor)
  Q_PROPERTY(uint FillColor READ FillColor WRITE SetFillColor)
  Q_PROPERTY(int Angle READ Angle WRITE SetAngle)
  Q_PROPERTY(int BorderStyle READ BorderStyleValue WRITE SetBorderStyleValue)
  Q_PROPERTY(int ScaleMode_ READ ScaleMode_)

 public:
  // Mouse buttons and shift keys of the events, as bit sets.
  enum ButtonBit { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };
  enum ShiftBit { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };
  // The scale mode reported: pixels.
  static constexpr int kScalePixels = 3;

  explicit ovShapeGrad3(QWidget* parent = nullptr);

  int PosColorMid_() const { return model_.PosColorMid_(); }
  void SetPosColorMid_(int percent) { model_.SetPosColorMid_(percent); }
  int PosColorMid2_() const { return model_.PosColorMid2_(); }
  void SetPosColorMid2_(int percent) { model_.SetPosColorMid2_(percent); }
  bool AutoRedraw() const { return model_.AutoRedraw(); }
  void SetAutoRedraw(bool on);
  void SetAutoRedraw2(bool on) { model_.SetAutoRedraw2(on); }
  void SetSelColors(uint colour);
  uint ColorTop() const { return model_.ColorTop(); }
  void SetColorTop(uint colour);
  int linewidth() const { return model_.linewidth(); }
  void Setlinewidth(int pixels) { model_.Setlinewidth(pixels); }
  uint ColorBottom() const { return model_.ColorBottom(); }
  void SetColorBottom(uint colour);
  uint ColorMid() const { return model_.ColorMid(); }
  void SetColorMid(uint colour) { model_.SetColorMid(colour); }
  uint ColorMid2() const { return model_.ColorMid2(); }
  void SetColorMid2(uint colour) { model_.SetColorMid2(colour); }
  uint BorderColor() const { return model_.BorderColor(); }
  void SetBorderColor(uint colour);
  uint BackColor() const { return model_.BackColor(); }
  void SetBackColor(uint colour);
  uint FillColor() const { return model_.FillColor(); }
  void SetFillColor(uint colour) { model_.SetFillColor(colour); }
  int Angle() const { return model_.Angle(); }
  void SetAngle(int pixels);
  tBorder BorderStyle() const { return model_.BorderStyle(); }
  void SetBorderStyle(tBorder style);
  int ScaleMode_() const { return kScalePixels; }

  // The caller's picture becomes the background; the gradient is no longer
  // computed.
  void SetImageBack(const QPixmap& picture);
  QPixmap GetPicture() const;
  void RedrawIt();
  void Redraw();
  void Resize();
  void Clear();

  const ShapeGrad3& model() const { return model_; }

 signals:
  void MouseMove(int button, int shift, int x, int y);
  void MouseDown(int button, int shift, int x, int y);
  void MouseUp(int button, int shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int BorderStyleValue() const { return static_cast<int>(model_.BorderStyle()); }
  void SetBorderStyleValue(int style);
  // Repaints when the model recomputed something.
  void UpdateIfDrawn(std::uint64_t draw_count_before);

  ShapeGrad3 model_;
  QPixmap image_back_;
};

// COLORREF (red in the lowest byte) to Qt's 0xAARRGGBB, fully opaque.
QRgb ToQRgb(Colorref colour);

// The core's pixels as an image of the same size.
QImage ToQImage(const PixelBuffer& pixels);

// Mouse buttons and shift keys as the controls' events report them.
int MouseButtonBits(Qt::MouseButtons buttons);
int ShiftKeyBits(Qt::KeyboardModifiers modifiers);

}  // namespace controls
