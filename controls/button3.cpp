/*
 * Keeps the button's state and turns setters and input events into shape colours, a layout and
 * change notifications. Size, caption and picture setters recompute the layout through
 * LayoutButton; every visible change ends in Changed, which calls the view's callback. The Show
 * functions choose colours from whichever optional colours are set, by a fixed precedence. Mouse
 * moves start the hover timer, whose ticks call CheckHover until the cursor probe reports the
 * pointer outside, and HoldLook sets held_, which the input handlers check first.
 */
#include "controls/button3.h"

namespace controls {

Button3::Button3() {
  shape_.SetColorTop(kDefaultColorTop);
  shape_.SetColorBottom(kDefaultColorBottom);
  shape_.SetBorderColor(kDefaultBorderColor);
  // Only configured here; MouseMove starts the timer, and CheckHover, Shown, Hidden and HoldLook
  // stop it.
  timer_hover_.SetInterval(kHoverInterval);
  timer_hover_.SetOnTick([this] { CheckHover(); });
}

void Button3::SetCaption(const std::string& caption) {
  caption_ = caption;
  Relayout();
}

void Button3::SetFontSize(int points) {
  font_size_ = points;
  Relayout();
}

void Button3::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (enabled_) {
    ShowNormal();
  } else {
    ShowDisabled();
  }
  Relayout();
}

void Button3::SetColorTop(Colorref c) {
  color_top_ = c;
  // With a base or no-hover colour set, the new colour is only stored until the two-colour look is
  // shown again.
  if (!base_ && !no_hover_) ShowTwoColours(color_top_, color_bottom_);
}

void Button3::SetColorBottom(Colorref c) {
  color_bottom_ = c;
  if (!base_ && !no_hover_) ShowTwoColours(color_top_, color_bottom_);
}

void Button3::SetColorNoHover(Colorref c) {
  no_hover_ = c;
  // Setting base_ as well makes the hover and release paths contrast this colour.
  base_ = c;
  Apply(c);
}

void Button3::SetBorderColor(Colorref c) {
  shape_.SetBorderColor(c);
  Changed();
}

void Button3::SetBackColor(Colorref c) {
  shape_.SetBackColor(c);
  Changed();
}

void Button3::SetBorderStyle(tBorder style) {
  shape_.SetBorderStyle(style);
  Changed();
}

void Button3::SetLabelPos(int pos) {
  label_pos_ = pos;
  Relayout();
}

void Button3::SetPictureSize(int width, int height) {
  has_picture_ = width > 0 && height > 0;
  picture_width_ = has_picture_ ? width : 0;
  picture_height_ = has_picture_ ? height : 0;
  Relayout();
}

void Button3::SetCaptionSize(int width, int height) {
  caption_width_ = width;
  caption_height_ = height;
  Relayout();
}

void Button3::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  shape_.Resize(width, height);
  Relayout();
}

void Button3::Relayout() {
  layout_ = LayoutButton(width_, height_, picture_width_, picture_height_, caption_width_,
                         caption_height_, label_pos_, !caption_.empty());
  Changed();
}

void Button3::Changed() {
  if (on_change_) on_change_();
}

bool Button3::Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

void Button3::Apply(Colorref colour) {
  shape_.SetSelColors(colour);
  Changed();
}

void Button3::ShowTwoColours(Colorref top, Colorref bottom) {
  shape_.SetColorMid(0);
  shape_.SetColorMid2(0);
  shape_.SetColorTop(top);
  shape_.SetColorBottom(bottom);
  shape_.RedrawIt();
  Changed();
}

void Button3::ShowNormal() {
  look_ = ButtonLook::Normal;
  // Precedence: no-hover colour, then base colour, then the two-colour gradient.
  if (no_hover_) {
    Apply(*no_hover_);
  } else if (base_) {
    Apply(*base_);
  } else {
    ShowTwoColours(color_top_, color_bottom_);
  }
}

void Button3::ShowHovered() {
  const ButtonLook look_before = look_;
  look_ = ButtonLook::Hovered;
  // Precedence: hover colour, the pressed look while a button is held inside, the base colour
  // through ContrastColor, the hover gradient; coming from Normal with none of these, nothing
  // changes.
  if (hover_) {
    Apply(*hover_);
  } else if (last_button_ > 0 && pressed_inside_) {
    // A button held with the pointer inside looks pressed.
    Apply(ContrastColor(PressedBase(), 1.2));
  } else if (base_) {
    Apply(ContrastColor(*base_, 0.8));
  } else if (color_top_hover_) {
    ShowTwoColours(*color_top_hover_, color_bottom_hover_);
  } else if (look_before != ButtonLook::Normal) {
    // No hover colours: a press dragged off the button shows the plain look.
    ShowTwoColours(color_top_, color_bottom_);
  }
}

void Button3::ShowPressed() {
  look_ = ButtonLook::Pressed;
  Apply(ContrastColor(PressedBase(), 1.2));
}

void Button3::ShowDisabled() {
  look_ = ButtonLook::Disabled;
  // Colour 0 leaves the shape without middle colours: a two-colour gradient.
  Apply(0);
  // A no-hover colour, or no base colour, gives a flat look in the top colour.
  if (no_hover_ || !base_) {
    shape_.SetColorTop(color_top_);
    shape_.SetColorBottom(color_top_);
  } else {
    const Colorref flat = ScaleColor(LightenColor(*base_, 0.3), 0.9);
    shape_.SetColorTop(flat);
    shape_.SetColorBottom(flat);
  }
  shape_.RedrawIt();
  Changed();
}

void Button3::MouseMove(int button, int x, int y) {
  if (!enabled_ || held_) return;
  if (button == last_button_ && x == last_x_ && y == last_y_) return;
  last_button_ = button;
  last_x_ = x;
  last_y_ = y;
  // Only a move with a button held decides whether the release will click.
  if (button > 0) pressed_inside_ = Inside(x, y);
  ShowHovered();
  timer_hover_.SetEnabled(true);
}

void Button3::MouseDown(int button, int x, int y) {
  if (!enabled_ || held_) return;
  last_button_ = button;
  last_x_ = x;
  last_y_ = y;
  pressed_inside_ = true;
  ShowPressed();
}

void Button3::MouseUp(int /*button*/, int x, int y) {
  if (!enabled_ || held_) return;
  // Cleared first so later hover looks do not show the pressed colour.
  last_button_ = 0;
  last_x_ = x;
  last_y_ = y;
  if (base_) Apply(ContrastColor(*base_, 0.8));
  look_ = ButtonLook::Hovered;
  // Released outside means no click: the button returns to its base or normal look.
  const bool click = pressed_inside_;
  pressed_inside_ = false;
  if (click) {
    RaiseClick();
  } else if (base_) {
    Apply(*base_);
    look_ = ButtonLook::Normal;
  } else {
    ShowNormal();
  }
}

void Button3::RaiseClick() {
  // While disabled, every input handler returns early, so the callback cannot trigger a nested
  // click; re-enabling shows the normal look, so look_ ends Normal.
  SetEnabled(false);
  if (on_click_) on_click_();
  SetEnabled(true);
}

void Button3::KeySpace() {
  if (enabled_ && !held_) RaiseClick();
}

void Button3::GotFocus(bool alt_down) {
  if (!enabled_ || held_) return;
  if (alt_down) {
    RaiseClick();
  } else {
    ShowHovered();
  }
}

void Button3::Shown() {
  timer_hover_.SetEnabled(false);
  if (held_) return;
  // A base colour set before showing is the normal look from the start.
  ShowCurrent();
}

void Button3::CheckHover() {
  // Without a cursor probe, the first tick already restores the look.
  if (held_ || (cursor_inside_ && cursor_inside_())) return;
  timer_hover_.SetEnabled(false);
  ShowCurrent();
}

void Button3::ShowCurrent() {
  if (enabled_) {
    ShowNormal();
  } else {
    ShowDisabled();
  }
}

void Button3::HoldLook(ButtonLook look) {
  held_ = false;
  // Stops a pending tick from replacing the held look.
  timer_hover_.SetEnabled(false);
  switch (look) {
    case ButtonLook::Normal:
      ShowNormal();
      break;
    case ButtonLook::Hovered:
      // Cleared so ShowHovered shows the plain hover look, not the pressed one.
      last_button_ = 0;
      pressed_inside_ = false;
      ShowHovered();
      break;
    case ButtonLook::Pressed:
      ShowPressed();
      break;
    case ButtonLook::Disabled:
      ShowDisabled();
      break;
  }
  // SetEnabled is not gated by held_ and still changes a held look.
  held_ = true;
}

}  // namespace controls
