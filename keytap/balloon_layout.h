// Balloon pop-ups: which texts a numbered balloon shows, how often it may
// show (counted in the registry), and the layout of the balloon window
// (text wrapped to a width, help line under a separator, the stem and the
// rounded body as a shape). Pure: the view supplies the text measure and
// draws what the layout says. Positions inside the balloon are pixels;
// positions on the screen are twips as the callers give them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keytap {

inline constexpr int32_t kBalloonMaxWidthTwips = 4680;
inline constexpr int32_t kBalloonStemSize = 16;
inline constexpr int32_t kBalloonCornerSize = 11;
inline constexpr int32_t kBalloonCloseMs = 10000;
inline constexpr uint32_t kBalloonSeparatorColour = 0xF7D933;  // RGB(247,217,51)
// Screen twips per pixel when the view does not say otherwise.
inline constexpr int32_t kTwipsPerPixel = 15;

enum class BalloonFont { kCaption, kText, kHelp };

// How wide a text is in a font, and how tall one line is (pixels).
struct TextMeasure {
  std::function<int32_t(const std::string& text, BalloonFont font)> width;
  std::function<int32_t(BalloonFont font)> line_height;
};

struct Point {
  int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Rect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t right() const { return left + width; }
  int32_t bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

// What ShowBalloonNo hands to CreateBalloon.
struct BalloonRequest {
  std::string caption;
  std::string text;  // may hold "---" and the help line after it
  int32_t x_twips = 0, y_twips = 0;
  int32_t stem = 1;  // QuotePos
  int32_t icon = 0;
  int32_t delay_ms = 0;
  int32_t close_ms = kBalloonCloseMs;
  std::string cmd;  // the balloon's number as text
  int32_t max_width_twips = kBalloonMaxWidthTwips;
};

// ShowBalloonNo steps 1 and 3: the count "b" + no checked against `limit`
// (-1: unlimited and uncounted) and raised; the texts from section
// "Balloons" with the two replacements. Nothing when the limit is reached.
std::optional<BalloonRequest> ShowBalloonNo(int32_t no, int32_t x_twips, int32_t y_twips,
                                            int32_t stem, int32_t icon, int32_t delay_ms,
                                            int32_t close_ms, const std::string& cmd, int32_t limit,
                                            const std::string& find1 = "",
                                            const std::string& replace1 = "",
                                            const std::string& find2 = "",
                                            const std::string& replace2 = "");

// WrapLabelText: words (split at spaces) added to a line until it grows
// wider than `wrap_width`; the line is then closed with CR LF before the
// last word. A word wider than the width stands alone on its line. Line
// breaks already in the text are kept.
std::string WrapLabelText(const std::string& text, int32_t wrap_width, BalloonFont font,
                          const TextMeasure& measure);

struct BalloonLayout {
  std::string caption, text, help;  // text wrapped; help without its "---"
  bool show_caption = false, show_icon = false, show_close = false, show_help = false;
  Rect icon, caption_box, text_box, help_box, close_box;
  Rect separator;                 // a line: height 0
  int32_t width = 0, height = 0;  // the window, stem included
  // Screen position (twips) after stems 2 and 3 moved the window left.
  int32_t left_twips = 0, top_twips = 0;
  // The window's shape: the rounded body and the stem triangle (empty for
  // none). No shape at all for an unknown stem position.
  bool has_region = true;
  Rect body;
  std::vector<Point> stem;
};

// CreateBalloonEx's layout. `icon_size` 0 for no icon; `close_size` the close
// image's side.
BalloonLayout LayOutBalloon(const BalloonRequest& request, const TextMeasure& measure,
                            int32_t icon_size = 16, int32_t close_size = 14,
                            int32_t twips_per_pixel = kTwipsPerPixel);

// SetBalloonRegion's stem triangle for W x H (after growing by q).
std::vector<Point> StemTriangle(int32_t stem, int32_t q, int32_t w, int32_t h);

}  // namespace keytap
