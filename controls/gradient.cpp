/*
 * Computes gradient row colours. Blend mixes two colours per channel at step out of steps,
 * SegmentEndsFor turns percent positions into row ends, GradientColorAt picks a row's segment and
 * blends within it, GradientRows collects all rows, and SetColorsInBmp fills each bitmap row with
 * its colour.
 */
#include "controls/gradient.h"

#include <algorithm>
#include <cmath>

namespace controls {
namespace {

// from + step × (to − from) / steps, per channel.
Colorref Blend(Colorref from, Colorref to, double step, double steps) {
  auto channel = [&](int f, int t) { return ClampChannel(f + step * (t - f) / steps); };
  return Rgb(channel(RedOf(from), RedOf(to)), channel(GreenOf(from), GreenOf(to)),
             channel(BlueOf(from), BlueOf(to)));
}

}  // namespace

SegmentEnds SegmentEndsFor(int count, const GradientSpec& spec, int minimum_end) {
  auto end_at = [&](int percent) {
    // For 203 rows at 33 %: 203 / 100 × 33 = 66.99, rounded to 67.
    const auto end = static_cast<int>(std::lround(count / 100.0 * percent));
    return std::max(end, minimum_end);
  };
  return {end_at(spec.pos_mid), end_at(spec.pos_mid2)};
}

Colorref GradientColorAt(int index, int count, const GradientSpec& spec, int minimum_end) {
  if (count <= 0) return spec.top;
  if (!spec.ThreeSegments()) return Blend(spec.top, spec.bottom, index, count);
  const SegmentEnds ends = SegmentEndsFor(count, spec, minimum_end);
  // For 100 rows at 33 % and 66 %, v = 33 and u = 66; row 33 becomes mid + 1 × (mid2 − mid) / 33.
  const int v = ends.first;
  const int u = ends.second;
  // The segments are tried last to first: with a second end before the
  // first, the last segment wins the rows they share.
  if (index >= u) {
    // If u reaches count, the third segment has no rows, so mid2 is returned instead of blending
    // over zero steps.
    return count > u ? Blend(spec.mid2, spec.bottom, index - u + 1, count - u) : spec.mid2;
  }
  // index < u here, so u − v is at least 1.
  if (index >= v) return Blend(spec.mid, spec.mid2, index - v + 1, u - v);
  // A v of 0 leaves no first segment, so top is returned without a zero-step blend.
  return v > 0 ? Blend(spec.top, spec.mid, index, v) : spec.top;
}

std::vector<Colorref> GradientRows(int count, const GradientSpec& spec, int minimum_end) {
  std::vector<Colorref> rows;
  rows.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) rows.push_back(GradientColorAt(i, count, spec, minimum_end));
  return rows;
}

PixelBuffer::PixelBuffer(int w, int h, Colorref fill)
    : width(std::max(w, 0)),
      height(std::max(h, 0)),
      pixels(static_cast<std::size_t>(width) * height, fill) {}

void SetColorsInBmp(PixelBuffer& bitmap, const GradientSpec& spec) {
  const std::vector<Colorref> rows = GradientRows(bitmap.height, spec);
  for (int y = 0; y < bitmap.height; ++y) {
    std::fill_n(bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(y) * bitmap.width, bitmap.width,
                rows[y]);
  }
}

}  // namespace controls
