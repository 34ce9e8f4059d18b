// Colour arithmetic shared by the controls. Colours are COLORREF values:
// red in the lowest byte, then green, then blue; the top byte is ignored.
// Every routine works on each channel separately, rounds to the nearest
// integer (halves away from zero) and clamps the result to 0..255.
#pragma once

#include <cstdint>

namespace controls {

using Colorref = std::uint32_t;

constexpr Colorref Rgb(int red, int green, int blue) {
  return static_cast<Colorref>(red & 0xFF) | (static_cast<Colorref>(green & 0xFF) << 8) |
         (static_cast<Colorref>(blue & 0xFF) << 16);
}
constexpr int RedOf(Colorref c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(Colorref c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(Colorref c) { return static_cast<int>((c >> 16) & 0xFF); }

// Rounds to the nearest integer and clamps to 0..255.
int ClampChannel(double value);

// c × f: darker below 1, brighter above.
Colorref ScaleColor(Colorref colour, double factor);

// c + (255 − c) × f: moves each channel towards white by the fraction f.
Colorref LightenColor(Colorref colour, double factor);

// Light channels (128 and up) scale their distance from white, dark ones
// their distance from black: below 1 both move away from the middle grey,
// above 1 both move towards it.
Colorref ContrastColor(Colorref colour, double factor);

// The four gradient colours derived from one base colour.
struct SelColors {
  Colorref top = 0;
  Colorref mid = 0;
  Colorref mid2 = 0;
  Colorref bottom = 0;
};

// A light top third meeting the base colour in a sharp edge, then a
// gradient to a brighter bottom; dark bases (R + G + B below 444) are
// lightened less so that they keep their character.
SelColors SelColorsFor(Colorref base);

}  // namespace controls
