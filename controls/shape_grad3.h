// The model of ovShapeGrad3: a rectangle with an optional (rounded) border,
// filled with a vertical gradient of up to four colours or with slanted
// bands. It owns the properties, their redraw rules, the layout and the
// pixels; a view only copies Render() to the screen and forwards the size.
// All sizes are in device-independent pixels. Not thread-safe; one owner.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/color_routines.h"
#include "controls/gradient.h"

namespace controls {

// Border styles; odd styles draw a border line.
enum class tBorder : int { None = 0, Normal = 1, NoneRound = 2, Round = 3 };

// Which gradient bitmap is on show: none (slanted bands or a caller's
// picture), the one for controls lower than 256 pixels, or the tall one.
enum class GradientBitmap { None, Small, Large };

struct PixelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// One slanted band: it leaves the left edge at y_left and reaches the right
// edge at y_left − angle, `height` pixels thick.
struct Band {
  int y_left = 0;
  int height = 0;
  Colorref colour = 0;
  bool operator==(const Band&) const = default;
};

// Band height and count for a control `height` pixels high: the drawing
// must cover height + angle − 1 rows; past 255 rows the band grows so that
// there are never more than about 256 bands.
struct BandGeometry {
  int band_height = 1;
  int band_count = 0;  // n: the number of colour steps
};
BandGeometry SlantedBandGeometry(int height, int angle, int linewidth);

// The bands of a slanted drawing: a border style with a line (odd) starts
// one pixel down and draws bands 1..n, the others bands 0..n+1.
std::vector<Band> SlantedBands(int height, int angle, int linewidth, tBorder style,
                               const GradientSpec& spec);

class ShapeGrad3 {
 public:
  static constexpr Colorref kDefaultColorTop = 0xFFFFFF;
  static constexpr Colorref kDefaultColorBottom = 0xE0E0E0;
  // Controls at least this high use the tall bitmap.
  static constexpr int kLargeBitmapMinHeight = 256;

  ShapeGrad3();

  int PosColorMid_() const { return spec_.pos_mid; }
  void SetPosColorMid_(int percent) { spec_.pos_mid = percent; }
  int PosColorMid2_() const { return spec_.pos_mid2; }
  void SetPosColorMid2_(int percent) { spec_.pos_mid2 = percent; }
  bool AutoRedraw() const { return auto_redraw_; }
  void SetAutoRedraw(bool on);   // redraws
  void SetAutoRedraw2(bool on);  // same switch, no redraw
  // Derives the four colours from one base colour and redraws; skipped when
  // the colour is the one set last and no single colour was set since.
  void SetSelColors(Colorref base);
  Colorref ColorTop() const { return spec_.top; }
  void SetColorTop(Colorref c);  // redraws when the value changes
  int linewidth() const { return linewidth_; }
  void Setlinewidth(int pixels) { linewidth_ = pixels; }
  Colorref ColorBottom() const { return spec_.bottom; }
  void SetColorBottom(Colorref c);  // redraws when the value changes
  Colorref ColorMid() const { return spec_.mid; }
  void SetColorMid(Colorref c);  // stores; shown at the next redraw
  Colorref ColorMid2() const { return spec_.mid2; }
  void SetColorMid2(Colorref c);  // stores; shown at the next redraw
  Colorref BorderColor() const { return border_color_; }
  void SetBorderColor(Colorref c) { border_color_ = c; }
  Colorref BackColor() const { return back_color_; }
  void SetBackColor(Colorref c) { back_color_ = c; }
  Colorref FillColor() const { return fill_color_; }
  void SetFillColor(Colorref c) { fill_color_ = c; }
  int Angle() const { return angle_; }
  void SetAngle(int pixels);  // redraws
  tBorder BorderStyle() const { return border_style_; }
  void SetBorderStyle(tBorder style);  // lays out and redraws

  // A caller's picture becomes the background: the gradient is no longer
  // computed and Render() leaves the area to the view's picture.
  void SetImageBack();
  bool HasImageBack() const { return image_back_; }

  // Recomputes what the current height and angle show.
  void RedrawIt();
  // The slanted drawing; only while the angle is not 0, no bitmap is on
  // show and AutoRedraw is on.
  void Redraw();
  // New size in pixels: lays out and redraws.
  void Resize(int width, int height);
  // Removes the drawn bands.
  void Clear() { bands_.clear(); }

  int Width() const { return width_; }
  int Height() const { return height_; }
  GradientBitmap BitmapInUse() const;
  // Where the gradient bitmap stands (empty when none is on show).
  PixelRect BitmapRect() const;
  // Columns given to the rounded corners' edge pieces on each side (0 when
  // the corners are square).
  int RoundInset() const;
  const std::vector<Band>& Bands() const { return bands_; }
  // Grows with every recomputation, so a view knows when to repaint.
  std::uint64_t DrawCount() const { return draw_count_; }

  // The control's pixels as last computed.
  PixelBuffer Render() const;

 private:
  void FillBitmap(PixelBuffer& out) const;
  void FillBands(PixelBuffer& out) const;
  void DrawBorder(PixelBuffer& out) const;

  GradientSpec spec_;
  // The colours each bitmap was last computed with.
  GradientSpec small_drawn_;
  GradientSpec large_drawn_;
  bool auto_redraw_ = true;
  bool has_sel_colour_ = false;
  Colorref sel_colour_ = 0;
  bool single_colour_set_ = false;
  int linewidth_ = 1;
  Colorref border_color_ = 0;
  Colorref back_color_ = 0xFFFFFF;
  Colorref fill_color_ = 0;
  int angle_ = 0;
  tBorder border_style_ = tBorder::Normal;
  bool image_back_ = false;
  int width_ = 0;
  int height_ = 0;
  std::vector<Band> bands_;
  std::uint64_t draw_count_ = 0;
};

}  // namespace controls
