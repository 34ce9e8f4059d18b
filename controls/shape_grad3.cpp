/*
 * Models the gradient shape and renders it into a PixelBuffer of back colour, gradient fill and
 * border. At zero angle the fill is a bitmap of one colour per row, Small or Large depending on
 * height; at any other angle it is a list of bands sloping across the width. Setters store state
 * and call RedrawIt. On the bitmap paths RedrawIt copies the live spec into small_drawn_ or
 * large_drawn_, and Render reads that copy, so colours set without a RedrawIt do not show until a
 * later call makes one. Bands are rebuilt only by Redraw, and only while auto redraw is on.
 * draw_count_ grows each time something is recomputed, so a wrapper can tell whether to repaint.
 */
#include "controls/shape_grad3.h"

#include <algorithm>
#include <cmath>

namespace controls {
namespace {

// The style's low bit decides both whether DrawBorder draws and whether bands start one row down.
int OddBorder(tBorder style) { return static_cast<int>(style) & 1; }

bool IsRound(tBorder style) { return style == tBorder::NoneRound || style == tBorder::Round; }

}  // namespace

// Example: height 70 and angle 10 give 79 rows, one pixel per band and 80 bands; height 300 at
// angle 0 gives 299 rows, which is over 255, so bands become (299+255)/256 = 2 rows tall and
// number 149. A linewidth below 1 is treated as 1.
BandGeometry SlantedBandGeometry(int height, int angle, int linewidth) {
  const int rows = height + angle - 1;
  BandGeometry geometry;
  geometry.band_height = std::max(linewidth, 1);
  geometry.band_count = rows / geometry.band_height + 1;
  if (rows > 255) {
    geometry.band_height = (rows + 255) / 256;
    geometry.band_count = rows / geometry.band_height;
  }
  if (rows <= 0) geometry.band_count = 0;
  return geometry;
}

std::vector<Band> SlantedBands(int height, int angle, int linewidth, tBorder style,
                               const GradientSpec& spec) {
  const BandGeometry geometry = SlantedBandGeometry(height, angle, linewidth);
  const int n = geometry.band_count;
  std::vector<Band> bands;
  if (n <= 0) return bands;
  const int first = OddBorder(style);
  const int last = n - first + 1;
  for (int i = first; i <= last; ++i) {
    const int step = i - first;
    bands.push_back(Band{first + step * geometry.band_height, geometry.band_height,
                         GradientColorAt(step, n, spec, 1)});
  }
  return bands;
}

// Both snapshots start equal to the spec.
ShapeGrad3::ShapeGrad3() : small_drawn_(spec_), large_drawn_(spec_) {}

void ShapeGrad3::SetAutoRedraw(bool on) {
  auto_redraw_ = on;
  RedrawIt();
}

// Unlike SetAutoRedraw, this only stores the flag and recomputes nothing.
void ShapeGrad3::SetAutoRedraw2(bool on) { auto_redraw_ = on; }

void ShapeGrad3::SetSelColors(Colorref base) {
  // A repeated base is skipped unless a single colour was set since then; in that case the four
  // derived colours are applied again.
  if (has_sel_colour_ && base == sel_colour_ && !single_colour_set_) return;
  has_sel_colour_ = true;
  sel_colour_ = base;
  single_colour_set_ = false;
  const SelColors colours = SelColorsFor(base);
  spec_.top = colours.top;
  spec_.mid = colours.mid;
  spec_.mid2 = colours.mid2;
  spec_.bottom = colours.bottom;
  RedrawIt();
}

void ShapeGrad3::SetColorTop(Colorref c) {
  // The flag is set even when the colour is unchanged, so the next SetSelColors with the same base
  // still applies.
  single_colour_set_ = true;
  if (c == spec_.top) return;
  spec_.top = c;
  RedrawIt();
}

void ShapeGrad3::SetColorBottom(Colorref c) {
  single_colour_set_ = true;
  if (c == spec_.bottom) return;
  spec_.bottom = c;
  RedrawIt();
}

void ShapeGrad3::SetColorMid(Colorref c) {
  // No RedrawIt here, so the change shows only after some later call redraws.
  single_colour_set_ = true;
  spec_.mid = c;
}

void ShapeGrad3::SetColorMid2(Colorref c) {
  single_colour_set_ = true;
  spec_.mid2 = c;
}

void ShapeGrad3::SetAngle(int pixels) {
  angle_ = pixels;
  RedrawIt();
}

void ShapeGrad3::SetBorderStyle(tBorder style) {
  border_style_ = style;
  RedrawIt();
}

void ShapeGrad3::SetImageBack() {
  // Bands are dropped and the count is bumped so that the wrapper repaints; from now on RedrawIt
  // returns at once.
  image_back_ = true;
  bands_.clear();
  ++draw_count_;
}

void ShapeGrad3::RedrawIt() {
  if (image_back_) return;
  switch (BitmapInUse()) {
    case GradientBitmap::Small:
      small_drawn_ = spec_;
      ++draw_count_;
      return;
    case GradientBitmap::Large:
      large_drawn_ = spec_;
      ++draw_count_;
      return;
    case GradientBitmap::None:
      Redraw();
      return;
  }
}

void ShapeGrad3::Redraw() {
  // Does nothing at zero angle, when a bitmap is in use, or while auto redraw is off.
  if (angle_ == 0 || BitmapInUse() != GradientBitmap::None || !auto_redraw_) return;
  bands_ = SlantedBands(height_, angle_, linewidth_, border_style_, spec_);
  ++draw_count_;
}

void ShapeGrad3::Resize(int width, int height) {
  // Negative sizes are clamped to zero.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  RedrawIt();
}

GradientBitmap ShapeGrad3::BitmapInUse() const {
  if (angle_ != 0 || image_back_) return GradientBitmap::None;
  return height_ >= kLargeBitmapMinHeight ? GradientBitmap::Large : GradientBitmap::Small;
}

// Only round styles on the Small bitmap are inset: NoneRound by 2, Round by 3 below 37 rows and by
// 4 from 37 rows up.
int ShapeGrad3::RoundInset() const {
  if (!IsRound(border_style_) || BitmapInUse() != GradientBitmap::Small) return 0;
  int inset = 2;
  if (border_style_ == tBorder::Round) inset += height_ >= 37 ? 2 : 1;
  return inset;
}

PixelRect ShapeGrad3::BitmapRect() const {
  if (BitmapInUse() == GradientBitmap::None) return {};
  const int inset = RoundInset();
  if (inset > 0) return {inset, 0, std::max(width_ - 2 * inset, 0), height_};
  // Without an inset, the filled width shrinks by the style's numeric value, clamped at zero.
  return {0, 0, std::max(width_ - static_cast<int>(border_style_), 0), height_};
}

PixelBuffer ShapeGrad3::Render() const {
  // The buffer starts as the back colour; with image_back_ set, only the border is drawn over it.
  PixelBuffer out(width_, height_, back_color_);
  if (!image_back_) {
    if (BitmapInUse() == GradientBitmap::None) {
      FillBands(out);
    } else {
      FillBitmap(out);
    }
  }
  DrawBorder(out);
  return out;
}

void ShapeGrad3::FillBitmap(PixelBuffer& out) const {
  const GradientSpec& drawn = BitmapInUse() == GradientBitmap::Large ? large_drawn_ : small_drawn_;
  // Reads the snapshot taken by RedrawIt, not the live spec_.
  const std::vector<Colorref> rows = GradientRows(height_, drawn);
  const PixelRect rect = BitmapRect();
  for (int y = 0; y < height_; ++y) {
    for (int x = rect.left; x < rect.left + rect.width; ++x) out.Set(x, y, rows[y]);
  }
  // Edge pieces: the column j pixels in from either side starts (inset − j)
  // rows down and ends as far above the bottom, which cuts the corners.
  const int inset = RoundInset();
  // Example: an inset of 3 fills column 0 on rows 3 to h−4, column 1 on rows 2 to h−3 and column 2
  // on rows 1 to h−2, on both sides.
  for (int j = 0; j < inset; ++j) {
    const int cut = inset - j;
    for (int y = cut; y < height_ - cut; ++y) {
      out.Set(j, y, rows[y]);
      out.Set(width_ - 1 - j, y, rows[y]);
    }
  }
}

void ShapeGrad3::FillBands(PixelBuffer& out) const {
  for (const Band& band : bands_) {
    for (int x = 0; x < width_; ++x) {
      // The rise grows linearly from 0 at the left column to the full angle at the right one; with
      // width 50 and angle 10, x = 25 gives lround(5.10) = 5, so bands climb towards the right.
      const int rise =
          width_ > 1 ? static_cast<int>(std::lround(static_cast<double>(angle_) * x / (width_ - 1)))
                     : 0;
      for (int dy = 0; dy < band.height; ++dy) out.Set(x, band.y_left - rise + dy, band.colour);
    }
  }
}

void ShapeGrad3::DrawBorder(PixelBuffer& out) const {
  // Only styles with an odd value get a border, and an empty buffer is skipped.
  if (OddBorder(border_style_) == 0 || width_ == 0 || height_ == 0) return;
  const int right = width_ - 1;
  const int bottom = height_ - 1;
  // A rounded border follows the same cut corners as the edge pieces.
  const int cut = border_style_ == tBorder::Round ? std::max(RoundInset(), 2) : 0;
  for (int x = cut; x <= right - cut; ++x) {
    out.Set(x, 0, border_color_);
    out.Set(x, bottom, border_color_);
  }
  for (int y = cut; y <= bottom - cut; ++y) {
    out.Set(0, y, border_color_);
    out.Set(right, y, border_color_);
  }
  // Joins the straight edges across each corner diagonally: with a cut of 3 it sets (1, 2) and (2,
  // 1), linking the top edge, which starts at x = 3, to the left edge, which starts at y = 3.
  for (int j = 1; j < cut; ++j) {
    const int down = cut - j;
    out.Set(j, down, border_color_);
    out.Set(right - j, down, border_color_);
    out.Set(j, bottom - down, border_color_);
    out.Set(right - j, bottom - down, border_color_);
  }
}

}  // namespace controls
