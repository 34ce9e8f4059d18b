// Vertical colour gradients of up to four colours, as rows of a bitmap or as
// slanted bands: the arithmetic only, no drawing.
#pragma once

#include <vector>

#include "controls/color_routines.h"

namespace controls {

// The colours and segment ends of a gradient. A middle colour of 0 means
// "not used"; the three-segment form needs both middle colours.
struct GradientSpec {
  Colorref top = 0xFFFFFF;
  Colorref bottom = 0xE0E0E0;
  Colorref mid = 0;
  Colorref mid2 = 0;
  int pos_mid = 33;   // end of the first segment, percent of the rows
  int pos_mid2 = 33;  // end of the second segment, percent of the rows

  bool ThreeSegments() const { return mid != 0 && mid2 != 0; }
};

// Where the first and second segments end for `count` rows:
// count / 100 × percent, rounded, and at least `minimum_end`.
struct SegmentEnds {
  int first = 0;
  int second = 0;
};
SegmentEnds SegmentEndsFor(int count, const GradientSpec& spec, int minimum_end);

// Colour of row `index` of `count` rows (count > 0). One segment:
// top + i × (bottom − top) / count. Three segments ending at v and u:
// rows below v run from top towards mid, rows v..u−1 from mid towards mid2
// and rows from u on from mid2 towards bottom, the last two counting from 1
// so that each segment's own start colour is never repeated. Indexes past
// the end continue the last segment (clamped per channel).
Colorref GradientColorAt(int index, int count, const GradientSpec& spec, int minimum_end = 0);

// The colours of all `count` rows (empty for count <= 0).
std::vector<Colorref> GradientRows(int count, const GradientSpec& spec, int minimum_end = 0);

// A 32-bit bitmap, rows from the top, one COLORREF per pixel.
struct PixelBuffer {
  int width = 0;
  int height = 0;
  std::vector<Colorref> pixels;

  PixelBuffer() = default;
  PixelBuffer(int w, int h, Colorref fill);
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  Colorref At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void Set(int x, int y, Colorref c) {
    if (Contains(x, y)) pixels[static_cast<std::size_t>(y) * width + x] = c;
  }
};

// Fills every row of the bitmap with its gradient colour.
void SetColorsInBmp(PixelBuffer& bitmap, const GradientSpec& spec);

}  // namespace controls
