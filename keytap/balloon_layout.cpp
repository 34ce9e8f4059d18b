/*
 * Turns a numbered balloon into a request, and a request into pixel geometry. ShowBalloonNo checks
 * and raises the show count "b"+no in the registry, then takes caption and text from the
 * "Balloons" language section and applies the replacements. LayOutBalloon splits off the help part
 * after "---", wraps the text and stacks the icon, caption, text, help and close boxes from a
 * 10-pixel margin. It then adds the stem triangle from StemTriangle. All measuring goes through
 * the caller's TextMeasure.
 */
#include "keytap/balloon_layout.h"

#include <algorithm>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "keytap/form_remote.h"

namespace keytap {

namespace {

constexpr int32_t kMargin = 10;
// The separator is drawn kSeparatorAbove pixels up inside this gap, above the help line.
constexpr int32_t kHelpGap = 20;
constexpr int32_t kSeparatorAbove = 5;

// Searching resumes after the inserted text, so a replacement containing `find` is not replaced
// again. An empty `find` returns early because it would otherwise match endlessly.
std::string ReplaceAll(std::string text, const std::string& find, const std::string& with) {
  if (find.empty()) return text;
  for (size_t at = text.find(find); at != std::string::npos;
       at = text.find(find, at + with.size())) {
    text.replace(at, find.size(), with);
  }
  return text;
}

std::string StripLineBreaks(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Greedy wrap of one paragraph with no line breaks. Example at 6 pixels a character and width 42:
// "one two" measures 42 and stays on one line, but adding " three" gives 78, so "three" starts a
// new line.
std::string WrapParagraph(const std::string& text, int32_t wrap_width, BalloonFont font,
                          const TextMeasure& measure) {
  std::string out, line;
  size_t from = 0;
  // `<=` takes the last word, which ends at text.size(). An empty paragraph yields one empty word
  // and returns "".
  while (from <= text.size()) {
    size_t at = text.find(' ', from);
    if (at == std::string::npos) at = text.size();
    const std::string word = text.substr(from, at - from);
    const std::string longer = line.empty() ? word : line + " " + word;
    // An empty line accepts any word however wide, so words are never split.
    if (!line.empty() && measure.width(longer, font) > wrap_width) {
      out += line + "\r\n";
      line = word;
    } else {
      line = longer;
    }
    from = at + 1;
  }
  return out + line;
}

// Counts the CR LF pairs plus one, so an empty string still gives its box one line of height.
int32_t Lines(const std::string& text) {
  int32_t n = 1;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// substr with npos as the length takes the rest of the text, so the line after the last CR LF is
// measured too.
int32_t WidestLine(const std::string& text, BalloonFont font, const TextMeasure& measure) {
  int32_t widest = 0;
  size_t from = 0;
  while (true) {
    const size_t at = text.find("\r\n", from);
    widest = std::max(widest, measure.width(text.substr(from, at - from), font));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return widest;
}

Rect TextRect(int32_t left, int32_t top, const std::string& text, BalloonFont font,
              const TextMeasure& measure) {
  return {left, top, WidestLine(text, font, measure), Lines(text) * measure.line_height(font)};
}

}  // namespace

std::optional<BalloonRequest> ShowBalloonNo(int32_t no, int32_t x_twips, int32_t y_twips,
                                            int32_t stem, int32_t icon, int32_t delay_ms,
                                            int32_t close_ms, const std::string& cmd, int32_t limit,
                                            const std::string& find1, const std::string& replace1,
                                            const std::string& find2, const std::string& replace2) {
  const std::string count_name = "b" + std::to_string(no);
  const int32_t shown = static_cast<int32_t>(
      std::atol(common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, count_name).c_str()));
  // -1 never blocks and never writes the count. A limit of 0 or more refuses the balloon once it
  // has been shown that many times. An absent count reads as 0.
  if (limit != -1 && shown >= limit) return std::nullopt;
  if (limit >= 0) {
    common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, count_name,
                          std::to_string(shown + 1));
  }
  BalloonRequest r;
  std::string text = common::GetLangText("Balloons", "b" + std::to_string(no));
  text = ReplaceAll(ReplaceAll(text, find1, replace1), find2, replace2);
  // Ensures a trailing CR LF; LayOutBalloon strips it again before wrapping.
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
  r.text = text;
  r.caption = common::GetLangText("Balloons", "c" + std::to_string(no));
  r.x_twips = x_twips;
  r.y_twips = y_twips;
  r.stem = stem;
  r.icon = icon;
  r.delay_ms = delay_ms;
  r.close_ms = close_ms;
  r.cmd = cmd;
  return r;
}

// Wraps each CR LF-separated paragraph on its own and rejoins them with CR LF.
std::string WrapLabelText(const std::string& text, int32_t wrap_width, BalloonFont font,
                          const TextMeasure& measure) {
  std::string out;
  size_t from = 0;
  while (true) {
    const size_t at = text.find("\r\n", from);
    out += WrapParagraph(text.substr(from, at - from), wrap_width, font, measure);
    if (at == std::string::npos) break;
    out += "\r\n";
    from = at + 2;
  }
  return out;
}

// Stems 1 to 4 are top-left, top-right, bottom-right and bottom-left. Example w=100, q=16, stem 2:
// (84,0), (84,16), (68,16). Any other value gives no triangle.
std::vector<Point> StemTriangle(int32_t stem, int32_t q, int32_t w, int32_t h) {
  switch (stem) {
    case 1:
      return {{q, 0}, {q, q}, {2 * q, q}};
    case 2:
      return {{w - q, 0}, {w - q, q}, {w - 2 * q, q}};
    case 3:
      return {{w - q, h}, {w - q, h - q}, {w - 2 * q, h - q}};
    case 4:
      return {{q, h}, {q, h - q}, {2 * q, h - q}};
    default:
      return {};
  }
}

BalloonLayout LayOutBalloon(const BalloonRequest& request, const TextMeasure& measure,
                            int32_t icon_size, int32_t close_size, int32_t twips_per_pixel) {
  BalloonLayout l;
  // Example: 1500 twips at 15 per pixel is 100 pixels, so the text wraps at 90. The width never
  // goes below 10, and max(1, ...) guards the division.
  const int32_t wrap_width =
      std::max(kMargin, request.max_width_twips / std::max(1, twips_per_pixel) - kMargin);
  std::string text = request.text;
  // Only the first "---" splits the text; the part after it becomes the help line.
  if (const size_t dashes = text.find("---"); dashes != std::string::npos) {
    l.help = StripLineBreaks(text.substr(dashes + 3));
    text = text.substr(0, dashes);
  }
  l.caption = request.caption;
  l.text = WrapLabelText(StripLineBreaks(text), wrap_width, BalloonFont::kText, measure);
  l.show_caption = !l.caption.empty();
  l.show_icon = icon_size > 0 && request.icon >= 1 && request.icon <= 4;
  l.show_close = true;
  l.show_help = !l.help.empty();

  l.icon = {kMargin, kMargin, l.show_icon ? icon_size : 0, l.show_icon ? icon_size : 0};
  const int32_t caption_left = l.show_icon ? l.icon.right() + kMargin : l.icon.left;
  l.caption_box = l.show_caption
                      ? TextRect(caption_left, kMargin, l.caption, BalloonFont::kCaption, measure)
                      : Rect{caption_left, kMargin, 0, 0};
  int32_t text_top = l.caption_box.top;
  // show_close is always true, so this always runs. The text starts a margin below the lower of
  // the caption and the icon, e.g. icon bottom 26 gives 36.
  if (l.show_caption || l.show_icon || l.show_close) {
    text_top =
        !l.show_caption ? kMargin : std::max(l.caption_box.bottom(), l.icon.bottom()) + kMargin;
  }
  l.text_box = TextRect(kMargin, text_top, l.text, BalloonFont::kText, measure);
  // The close image sits right of what is widest, so it never covers text.
  const int32_t widest = std::max(l.show_caption ? l.caption_box.right() : 0, l.text_box.right());
  l.close_box = {widest + kMargin, kMargin, close_size, close_size};
  l.width = l.close_box.right() + kMargin;
  int32_t bottom = l.text_box.bottom();
  if (l.show_help) {
    l.help_box =
        TextRect(kMargin, l.text_box.bottom() + kHelpGap, l.help, BalloonFont::kHelp, measure);
    l.width = std::max(l.width, l.help_box.right() + kMargin);
    l.separator = {l.help_box.left, l.help_box.top - kSeparatorAbove,
                   l.width - kMargin - l.help_box.left, 0};
    bottom = l.help_box.bottom();
  }
  l.height = bottom + kMargin;

  const int32_t q = kBalloonStemSize;
  l.left_twips = request.x_twips;
  l.top_twips = request.y_twips;
  // An unknown stem returns with no region, an empty body and an unshifted position.
  if (request.stem < 0 || request.stem > 4) {
    l.has_region = false;
    return l;
  }
  l.body = {0, 0, l.width, l.height};
  if (request.stem == 0) return l;
  // Stems 1 and 2 point up, so the body and every box move down by q; stems 3 and 4 put the
  // triangle below the body.
  l.height += q;
  if (request.stem == 1 || request.stem == 2) {
    l.body.top = q;
    for (Rect* r :
         {&l.icon, &l.caption_box, &l.text_box, &l.help_box, &l.close_box, &l.separator}) {
      r->top += q;
    }
  }
  l.stem = StemTriangle(request.stem, q, l.width, l.height);
  if (request.stem == 2 || request.stem == 3) {
    // Shifts left by half the width plus q, in twips; width 100 moves it 990 twips.
    l.left_twips -= (l.width / 2 + q) * twips_per_pixel;
  }
  return l;
}

}  // namespace keytap
