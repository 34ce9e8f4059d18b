/*
 * Implements the channel arithmetic declared in the header. PerChannel unpacks a colour, applies
 * one formula to red, green and blue, clamps each result and repacks them. SelColorsFor builds its
 * four gradient stops from LightenColor and ScaleColor.
 */
#include "controls/color_routines.h"

#include <cmath>

namespace controls {
namespace {

template <typename ChannelFn>
Colorref PerChannel(Colorref colour, ChannelFn fn) {
  return Rgb(ClampChannel(fn(RedOf(colour))), ClampChannel(fn(GreenOf(colour))),
             ClampChannel(fn(BlueOf(colour))));
}

}  // namespace

int ClampChannel(double value) {
  // NaN maps to 0 along with non-positive values; lround rounds halves away from zero, so 1.5
  // becomes 2.
  if (std::isnan(value) || value <= 0.0) return 0;
  if (value >= 255.0) return 255;
  return static_cast<int>(std::lround(value));
}

Colorref ScaleColor(Colorref colour, double factor) {
  return PerChannel(colour, [factor](int c) { return c * factor; });
}

Colorref LightenColor(Colorref colour, double factor) {
  return PerChannel(colour, [factor](int c) { return c + (255 - c) * factor; });
}

Colorref ContrastColor(Colorref colour, double factor) {
  // Example with factor 0.8: 200 becomes 255 − 55 × 0.8 = 211, and 100 becomes 80.
  return PerChannel(colour,
                    [factor](int c) { return c >= 128 ? 255.0 + (c - 255) * factor : c * factor; });
}

SelColors SelColorsFor(Colorref base) {
  // For example, 0x808080 sums to 384 and counts as dark, while 148 × 3 = 444 does not.
  const bool dark = RedOf(base) + GreenOf(base) + BlueOf(base) < 444;
  SelColors colours;
  colours.top = LightenColor(base, dark ? 0.3 : 0.9);
  colours.mid = LightenColor(base, dark ? 0.1 : 0.3);
  colours.mid2 = base;
  colours.bottom = ScaleColor(base, 1.2);
  return colours;
}

}  // namespace controls
