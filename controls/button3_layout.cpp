/*
 * Computes where the button draws its picture and caption from the control, picture and caption
 * sizes, and reads a caption's access-key marker. LayoutButton centres with HalfOf and places the
 * picture relative to the caption by a fixed gap for each LabelPos. AccessKeyOf and CaptionText
 * share the same '&' rules, where "&&" is a literal ampersand.
 */
#include "controls/button3_layout.h"

#include <algorithm>
#include <cctype>

namespace controls {
namespace {

// Half of a difference, rounded down, so that odd leftovers go to the
// right or bottom side.
int HalfOf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

constexpr int kPictureCaptionGap = 3;  // LabelPos 0: between picture and caption
constexpr int kLeftMargin = 5;         // LabelPos 1: picture from the left edge
constexpr int kGapLeftOfCaption = 4;   // LabelPos 2
constexpr int kGapRightOfCaption = 1;  // LabelPos 3

}  // namespace

ButtonLayout LayoutButton(int control_width, int control_height, int picture_width,
                          int picture_height, int caption_width, int caption_height, int label_pos,
                          bool has_caption) {
  // Short names as in the arrangement rules: c control, i picture, l caption.
  const int wc = control_width;
  const int hc = control_height;
  const int wi = picture_width;
  const int hi = picture_height;
  const int wl = caption_width;
  const int hl = caption_height;
  ButtonLayout layout;
  layout.picture.width = wi;
  layout.picture.height = hi;
  layout.caption.width = wl;
  layout.caption.height = hl;
  layout.caption_visible = has_caption;
  // Without a caption, only the picture is positioned, centred both ways.
  if (!has_caption) {
    layout.picture.left = HalfOf(wc - wi);
    layout.picture.top = HalfOf(hc - hi);
    return layout;
  }
  const int picture_centred_top = HalfOf(hc - hi);
  const int caption_centred_top = HalfOf(hc - hl);
  switch (label_pos) {
    case 1:
      layout.picture = {kLeftMargin, picture_centred_top, wi, hi};
      // The caption is centred in the width left after the picture, then shifted right by the
      // picture width. Example: width 100, picture 16, caption 40 gives HalfOf(44) + 16 = 38.
      layout.caption = {HalfOf(wc - wi - wl) + wi, caption_centred_top, wl, hl};
      break;
    case 2:
      layout.caption = {HalfOf(wc - wi - wl) + wi, caption_centred_top, wl, hl};
      // The caption takes the same place as in LabelPos 1, and the picture ends 4 pixels before
      // it: 38 - 16 - 4 = 18.
      layout.picture = {layout.caption.left - wi - kGapLeftOfCaption, picture_centred_top, wi, hi};
      break;
    case 3:
      layout.caption = {HalfOf(wc - wi - wl), caption_centred_top, wl, hl};
      layout.picture = {layout.caption.left + wl + kGapRightOfCaption, picture_centred_top, wi, hi};
      break;
    default: {
      // Picture, gap and caption are centred as one column, clamped so the picture never starts
      // above the top. Height 50 with sizes 24 and 13 gives HalfOf(10) = 5; height 30 gives -5,
      // clamped to 0.
      const int top = std::max(HalfOf(hc - hi - hl - kPictureCaptionGap), 0);
      layout.picture = {HalfOf(wc - wi), top, wi, hi};
      layout.caption = {HalfOf(wc - wl), top + hi + kPictureCaptionGap, wl, hl};
      break;
    }
  }
  return layout;
}

char AccessKeyOf(const std::string& caption) {
  // Stops one short of the end, so a trailing '&' yields no key. A "&&" pair is skipped as a
  // whole, so in "R&&&D" the key is D.
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return static_cast<char>(std::toupper(static_cast<unsigned char>(caption[i + 1])));
  }
  return 0;
}

std::string CaptionText(const std::string& caption) {
  std::string text;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      text += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      text += '&';
      ++i;
    }
  }
  return text;
}

}  // namespace controls
