/*
 * Pure layout rules for the keypad window. StyleButton chooses a caption or a picture style from a
 * mode number. LayOutKeypad works out widths and positions from the client and control sizes the
 * view measures. It converts pixel margins to twips with twips_per_pixel.
 */
#include "keytap/keypad_layout.h"

#include <algorithm>

namespace keytap {

namespace {

constexpr int32_t kCaptionLabelPos = 2;
constexpr int32_t kPictureLabelPos = 3;
constexpr const char* kCaptionIndent = "    ";
constexpr int32_t kMenuMarginPx = 15;
constexpr int32_t kPhoneBoxGapPx = 30;
constexpr int32_t kPhoneBoxMax = 4000;
constexpr int32_t kButtonMin = 300;
constexpr int32_t kButtonMax = 5000;
constexpr int32_t kButtonBand = 390;
// With the 390-twip band, a 190-twip footer label gets (390 - 190) / 2 = 100 below quit_top.
constexpr int32_t kQuitFromBottom = 585;  // 1.5 button heights

}  // namespace

ButtonStyle StyleButton(int32_t mode) {
  ButtonStyle s;
  if (mode < 0) {
    s.label_pos = kCaptionLabelPos;
    s.caption_prefix = kCaptionIndent;
  } else {
    s.image = mode;
    // Only mode 0 moves the label; other picture modes keep label_pos at -1 (unchanged).
    if (mode == 0) s.label_pos = kPictureLabelPos;
  }
  return s;
}

ResizeLayout LayOutKeypad(const ResizeInput& in) {
  ResizeLayout l;
  const int32_t px = in.twips_per_pixel;
  l.header_width = l.background_width = in.window_width;
  l.background_height = in.inner_height;
  l.status_width = in.inner_width - 2 * in.status_left;
  l.menu_button_left = in.inner_width - in.menu_button_width - kMenuMarginPx * px;
  l.phone_box_width =
      std::min(kPhoneBoxMax, in.inner_width - in.title_right - in.lamp_width - kPhoneBoxGapPx * px);
  l.button_width =
      std::clamp(in.inner_width - in.button1_left - in.picture1_left, kButtonMin, kButtonMax);
  l.macro_width = l.button_width - in.small_macro_width;
  // One pixel less than macro_width, so the small macro button covers the big one's last pixel.
  l.small_macro_left_offset = l.macro_width - px;  // overlapping by one pixel
  l.quit_top = in.inner_height - kQuitFromBottom;
  l.footer_top = l.quit_top + (kButtonBand - in.footer_label_height) / 2;
  return l;
}

}  // namespace keytap
