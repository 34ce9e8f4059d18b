/*
 * Checks StyleButton's caption, menu and picture styles. It also checks LayOutKeypad on a
 * design-size client area, then on a narrow and a wide one that reach both ends of the
 * button-width clamp.
 */
#include "keytap/keypad_layout.h"

#include <gtest/gtest.h>

namespace keytap {
namespace {

TEST(StyleButton, CaptionAndPictureButtons) {
  const ButtonStyle caption = StyleButton(-1);
  EXPECT_EQ(caption.label_pos, 2);
  EXPECT_EQ(caption.caption_prefix, "    ");
  EXPECT_EQ(caption.image, -1);
  EXPECT_EQ(caption.color_no_hover, 0xD0D0D0u);
  EXPECT_EQ(caption.sel_color, 0xFEC47Bu);
  const ButtonStyle menu = StyleButton(0);
  EXPECT_EQ(menu.label_pos, 3);
  EXPECT_EQ(menu.image, 0);
  EXPECT_EQ(menu.caption_prefix, "");
  const ButtonStyle other = StyleButton(2);
  EXPECT_EQ(other.label_pos, -1);
  EXPECT_EQ(other.image, 2);
}

TEST(LayOutKeypad, SizesFollowTheWindow) {
  ResizeInput in;
  in.window_width = 7470;
  in.inner_width = 7350;
  in.inner_height = 7860;
  in.status_left = 120;
  in.menu_button_width = 300;
  in.title_right = 1500;
  in.lamp_width = 150;
  in.button1_left = 4000;
  in.picture1_left = 240;
  in.small_macro_width = 300;
  in.footer_label_height = 190;
  ResizeLayout l = LayOutKeypad(in);
  EXPECT_EQ(l.status_width, 7350 - 240);
  // 225 is the 15-pixel menu margin at the default 15 twips per pixel.
  EXPECT_EQ(l.menu_button_left, 7350 - 300 - 225);
  // 450 is the 30-pixel phone box gap; 7350 - 1500 - 150 - 450 = 5250, cut to 4000.
  EXPECT_EQ(l.phone_box_width, 4000);  // 7350 - 1500 - 150 - 450 is above the cap
  EXPECT_EQ(l.button_width, 3110);
  EXPECT_EQ(l.macro_width, 2810);
  EXPECT_EQ(l.small_macro_left_offset, 2795);
  EXPECT_EQ(l.quit_top, 7860 - 585);
  // 100 = (390 - 190) / 2, centring the footer label in the button band.
  EXPECT_EQ(l.footer_top, 7860 - 585 + 100);

  // 4300 - 4000 - 240 = 60, raised to the 300 minimum; the phone box gets 2200, below its cap.
  in.inner_width = 4300;  // narrow: buttons at their least width
  l = LayOutKeypad(in);
  EXPECT_EQ(l.button_width, 300);
  EXPECT_EQ(l.phone_box_width, 4300 - 1500 - 150 - 450);
  // 12000 - 4000 - 240 = 7760, cut to the 5000 maximum.
  in.inner_width = 12000;
  EXPECT_EQ(LayOutKeypad(in).button_width, 5000);
}

}  // namespace
}  // namespace keytap
