// The model of ovButton3: a push button drawn as a gradient shape, with a
// picture and a caption, whose colours follow the mouse (normal, hovered,
// pressed, disabled) and which raises one Click per press and release
// inside it. The view forwards mouse, keys, focus and visibility and draws
// Shape(), the picture and the caption where Layout() says.
//
// The hover timer is a form timer of the platform loop (100 ms): while it
// runs, each tick asks the cursor probe whether the pointer is still over
// the button and restores the normal look once it is not. Click runs inside
// mouse and key handlers; during Click the button is disabled, so a nested
// press cannot click it again. Not thread-safe; one owner.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "controls/button3_layout.h"
#include "controls/shape_grad3.h"
#include "platform/event_loop.h"

namespace controls {

enum class ButtonLook { Normal, Hovered, Pressed, Disabled };

class Button3 {
 public:
  static constexpr Colorref kDefaultColorTop = 0xE0E0E0;
  static constexpr Colorref kDefaultColorBottom = 0xD0D0D0;
  static constexpr Colorref kDefaultBorderColor = 0xC0C0C0;
  static constexpr Colorref kDisabledCaptionColor = 0xC0C0C0;
  static constexpr Colorref kCaptionColor = 0x000000;
  static constexpr int kHoverInterval = 100;  // ms
  // Mouse button bits as the view reports them.
  static constexpr int kLeftButton = 1;

  Button3();
  Button3(const Button3&) = delete;
  Button3& operator=(const Button3&) = delete;

  // Called for every click; during the call the button is disabled.
  void SetOnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }
  // Whether the pointer is over the button (edges included); asked by the
  // hover timer and on focus loss.
  void SetCursorProbe(std::function<bool()> cursor_inside) {
    cursor_inside_ = std::move(cursor_inside);
  }
  // Called whenever the look or the layout changed, so the view repaints.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  char AccessKey() const { return AccessKeyOf(caption_); }
  const std::string& ToolTipText_() const { return tool_tip_; }
  void SetToolTipText_(const std::string& text) { tool_tip_ = text; }
  int FontSize() const { return font_size_; }
  void SetFontSize(int points);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  Colorref ColorTop() const { return color_top_; }
  void SetColorTop(Colorref c);
  Colorref ColorBottom() const { return color_bottom_; }
  void SetColorBottom(Colorref c);
  Colorref ColorTopHover() const { return color_top_hover_.value_or(0); }
  void SetColorTopHover(Colorref c) { color_top_hover_ = c; }
  Colorref ColorBottomHover() const { return color_bottom_hover_; }
  void SetColorBottomHover(Colorref c) { color_bottom_hover_ = c; }
  // The base colour of the four-colour look, shown from the next change.
  void SetSelColors(Colorref base) { base_ = base; }
  // Gives the shape a colour at once.
  void SetSelColors2(Colorref colour) { Apply(colour); }
  void SetHoverColor(Colorref c) { hover_ = c; }
  // Base colour and the colour restored after hovering; shown at once.
  void SetColorNoHover(Colorref c);
  Colorref BorderColor() const { return shape_.BorderColor(); }
  void SetBorderColor(Colorref c);
  Colorref BackColor() const { return shape_.BackColor(); }
  void SetBackColor(Colorref c);
  tBorder BorderStyle() const { return shape_.BorderStyle(); }
  void SetBorderStyle(tBorder style);
  int LabelPos() const { return label_pos_; }
  void SetLabelPos(int pos);

  // Picture and caption sizes as the view measured them (pixels).
  void SetPictureSize(int width, int height);
  void SetCaptionSize(int width, int height);
  void Resize(int width, int height);
  const ButtonLayout& Layout() const { return layout_; }
  bool PictureVisible() const { return has_picture_ && enabled_; }
  Colorref CaptionColor() const { return enabled_ ? kCaptionColor : kDisabledCaptionColor; }

  // Mouse in control pixels; `button` is the bit set of held buttons.
  void MouseMove(int button, int x, int y);
  void MouseDown(int button, int x, int y);
  void MouseUp(int button, int x, int y);
  // Space: raises Click (the key is swallowed by the caller).
  void KeySpace();
  // Focus arrives: with Alt held (the access key) it clicks, else hovers.
  void GotFocus(bool alt_down);
  void LostFocus() { CheckHover(); }
  void Shown();
  void Hidden() { timer_hover_.SetEnabled(false); }

  // For display: shows `look` and keeps it; the mouse, keys, focus and the
  // hover timer no longer change it. Hovered and Pressed show what a
  // pointer would.
  void HoldLook(ButtonLook look);
  bool LookHeld() const { return held_; }

  ButtonLook Look() const { return look_; }
  bool HoverTimerRunning() const { return timer_hover_.Enabled(); }
  const ShapeGrad3& Shape() const { return shape_; }

 private:
  void Apply(Colorref colour);
  void ShowTwoColours(Colorref top, Colorref bottom);
  void ShowNormal();
  void ShowHovered();
  void ShowPressed();
  void ShowDisabled();
  void CheckHover();
  void ShowCurrent();
  // The colour the pressed look contrasts: the base colour, or without one
  // the bottom colour of the two-colour look.
  Colorref PressedBase() const { return base_.value_or(color_bottom_); }
  void RaiseClick();
  void Relayout();
  void Changed();
  bool Inside(int x, int y) const;

  ShapeGrad3 shape_;
  std::string caption_;
  std::string tool_tip_;
  int font_size_ = 8;
  bool enabled_ = true;
  Colorref color_top_ = kDefaultColorTop;
  Colorref color_bottom_ = kDefaultColorBottom;
  std::optional<Colorref> color_top_hover_;
  Colorref color_bottom_hover_ = 0;
  std::optional<Colorref> base_;
  std::optional<Colorref> hover_;
  std::optional<Colorref> no_hover_;
  int label_pos_ = 0;
  bool has_picture_ = false;
  int picture_width_ = 0;
  int picture_height_ = 0;
  int caption_width_ = 0;
  int caption_height_ = 0;
  int width_ = 0;
  int height_ = 0;
  ButtonLayout layout_;
  bool pressed_inside_ = false;
  bool held_ = false;
  int last_button_ = -1;
  int last_x_ = -1;
  int last_y_ = -1;
  ButtonLook look_ = ButtonLook::Normal;
  platform::FormTimer timer_hover_;
  std::function<void()> on_click_;
  std::function<bool()> cursor_inside_;
  std::function<void()> on_change_;
};

}  // namespace controls
