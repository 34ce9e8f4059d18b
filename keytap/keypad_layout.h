// The keypad window's sizes as its view applies them: the button styles
// (StyleButton) and the places of the controls after a resize. Twips, as
// the window's design; `twips_per_pixel` converts the pixel margins.
#pragma once

#include <cstdint>
#include <string>

namespace keytap {

struct ButtonStyle {
  uint32_t color_no_hover = 0xD0D0D0;  // RGB(208,208,208)
  uint32_t sel_color = 0xFEC47B;       // RGB(254,196,123)
  int32_t label_pos = -1;              // -1: unchanged
  std::string caption_prefix;          // put before the caption
  int32_t image = -1;                  // ImgButton(image); -1: none
};
// StyleButton(button, mode): mode below 0 a caption button, 0 and above a
// picture button (mode 0 with its label at position 3).
ButtonStyle StyleButton(int32_t mode);

// What a resize needs to know (twips).
struct ResizeInput {
  int32_t window_width = 0;
  int32_t inner_width = 0, inner_height = 0;
  int32_t status_left = 0;  // the status bar's left margin
  int32_t menu_button_width = 0;
  int32_t title_right = 0;  // Label3's right edge
  int32_t lamp_width = 0;   // ShapeLED
  int32_t button1_left = 0, picture1_left = 0;
  int32_t small_macro_width = 0;
  int32_t footer_label_height = 0;
  int32_t twips_per_pixel = 15;
};

struct ResizeLayout {
  int32_t header_width = 0, background_width = 0, background_height = 0;
  int32_t status_width = 0;
  int32_t menu_button_left = 0;
  int32_t phone_box_width = 0;
  int32_t button_width = 0;             // ovButton1 and ovButtonQuit
  int32_t macro_width = 0;              // each ovButtonMacro
  int32_t small_macro_left_offset = 0;  // from its big button's left edge
  int32_t quit_top = 0;
  int32_t footer_top = 0;  // labels and icon, centred on the button band
};
ResizeLayout LayOutKeypad(const ResizeInput& in);

}  // namespace keytap
