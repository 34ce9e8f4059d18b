// The model of ovButtonBar3: a row (or column) of icon buttons with
// optional captions and separators, and a highlight that follows the mouse.
// The host adds buttons with Add, changes them by index and receives
// Click(index). All geometry is in pixels; the view measures pictures and
// captions, draws the items where Item() says and forwards mouse and keys.
//
// The hover timer is a form timer of the platform loop (109 ms): each tick
// asks the cursor probe whether the pointer is still inside the highlight
// and hides the highlight once it is not. Not thread-safe; one owner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/color_routines.h"
#include "platform/event_loop.h"

namespace controls {

enum class tOrientation : int { hor = 0, vert = 1 };

// Flag bits of a button.
inline constexpr int kButtonFlagBase = 1 | 2;  // set for every button
inline constexpr int kButtonFlagDropDown = 4;  // shows the drop-down marker
// The `flags` bit of Add that asks for a drop-down marker.
inline constexpr int kAddFlagDropDown = 1;

struct ButtonBarItem {
  bool used = false;  // false for indices skipped by Add
  bool separator = false;
  int icon_width = 0;
  int icon_height = 0;
  std::string tag;
  std::string caption;
  std::string tool_tip;
  int alignment = 0;
  int additional_width = 0;
  bool enabled = true;
  bool visible = true;
  bool pressed = false;
  int flags = 0;
  // Computed by arranging. `left` and `width` run along the bar (x in a
  // horizontal bar, y in a vertical one); `top` and `height` across it.
  int width = 0;
  int left = 0;
  int top = 0;
  int height = 0;
  // Where the caption stands (under the icon, or right of it for LabelPos 1).
  int caption_left = 0;
  int caption_top = 0;
  int caption_width = 0;
  int caption_height = 0;
  // Where the icon stands (along and across, like `left` and `top`).
  int icon_left = 0;
  int icon_top = 0;
  // Where the drop-down marker stands (flag kButtonFlagDropDown).
  int marker_left = 0;
  int marker_top = 0;
  bool shown = false;      // false for hidden separators and invisible buttons
  bool text_item = false;  // tag starting with "-": caption only
  bool show_caption = false;
};

struct BarRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const BarRect&) const = default;
};

struct ButtonBarAddArgs {
  // Picture size; no picture makes a separator.
  std::optional<int> picture_width;
  std::optional<int> picture_height;
  int index = -1;  // below 0 appends
  std::string tag;
  int flags = 0;
};

class ButtonBar3 {
 public:
  static constexpr int kDefaultStyle = 2;
  static constexpr int kDefaultIconSize = 16;
  static constexpr Colorref kDefaultHoverColor = 0x3FABFF;
  static constexpr int kHoverInterval = 109;  // ms
  static constexpr int kSeparatorThickness = 2;
  // 100 twips: items narrower than this are separators.
  static constexpr int kSeparatorLimit = 6;
  // 60 twips: items this narrow have no tool tip.
  static constexpr int kNoToolTipLimit = 4;
  static constexpr int kLeftButton = 1;
  static constexpr int kMiddleButton = 4;
  static constexpr Colorref kPressedFrameBorder = 0x800000;
  static constexpr Colorref kPressedFrameFill = 0x9DD7FF;

  ButtonBar3();
  ButtonBar3(const ButtonBar3&) = delete;
  ButtonBar3& operator=(const ButtonBar3&) = delete;

  // Events.
  void SetOnClick(std::function<void(int index)> f) { on_click_ = std::move(f); }
  void SetOnMouseUpButton(std::function<void(int button, int x, int y)> f) {
    on_mouse_up_button_ = std::move(f);
  }
  void SetOnMouseMoveButton(std::function<void(int index, int x, int y)> f) {
    on_mouse_move_button_ = std::move(f);
  }
  void SetOnMouseMove(std::function<void(int button, int x, int y)> f) {
    on_mouse_move_ = std::move(f);
  }
  void SetOnMouseDown(std::function<void(int button, int x, int y)> f) {
    on_mouse_down_ = std::move(f);
  }
  void SetOnMouseUp(std::function<void(int button, int x, int y)> f) {
    on_mouse_up_ = std::move(f);
  }
  // Whether the pointer is still inside the highlight; asked by the timer.
  void SetCursorProbe(std::function<bool()> f) { cursor_inside_ = std::move(f); }
  // Called whenever something shown changed (arrangement, highlight,
  // pressed frames), so the view repaints; also after a hover tick hid the
  // highlight.
  void SetOnChange(std::function<void()> f) { on_change_ = std::move(f); }
  // Width in pixels of a caption on one line, as the view measures it.
  void SetTextMeasure(std::function<int(const std::string&)> f) { measure_ = std::move(f); }

  // Buttons.
  int Add(const ButtonBarAddArgs& args = {});
  void Clear();
  int count() const { return count_; }
  const ButtonBarItem& Item(int index) const;

  const std::string& Tag_(int index) const { return Item(index).tag; }
  void SetTag_(int index, const std::string& tag);
  const std::string& Caption(int index) const { return Item(index).caption; }
  void SetCaption(int index, const std::string& caption);
  // Empty for separators and other items 60 twips wide or narrower.
  std::string ToolTipText_(int index) const;
  void SetToolTipText_(int index, const std::string& text);
  int Buttonalignment(int index) const { return Item(index).alignment; }
  void SetButtonalignment(int index, int alignment);
  int AdditionalButtonWidth(int index) const { return Item(index).additional_width; }
  void SetAdditionalButtonWidth(int index, int pixels);
  bool enabled_(int index) const { return Item(index).enabled; }
  void Setenabled_(int index, bool on);
  bool Visible_(int index) const { return Item(index).visible; }
  void SetVisible_(int index, bool on);
  bool ButtonPressed(int index) const { return Item(index).pressed; }
  void SetButtonPressed(int index, bool on);
  // A disabled visible button shows its disabled picture instead of the icon.
  bool ShowsDisabledPicture(int index) const;
  int ButtonPosMid(int index) const;
  int GetButtonPos(int index) const { return Item(index).left; }

  // Bar properties.
  int IconSize_() const { return icon_size_; }
  void SetIconSize_(int pixels) { icon_size_ = pixels; }
  int style() const { return style_; }
  void Setstyle(int style);
  int Edges() const { return edges_; }
  void SetEdges(int edges);
  int ButtonWidth() const { return button_width_; }
  void SetButtonWidth(int pixels);
  int MinButtonWidth() const { return min_button_width_; }
  void SetMinButtonWidth(int pixels);
  bool ShowLabel() const { return show_label_; }
  void SetShowLabel(bool on);
  int LabelPos() const { return label_pos_; }
  void SetLabelPos(int pos);
  int ButtonLeft() const { return button_left_; }
  void SetButtonLeft(int pixels);
  int ButtonHight() const { return button_hight_; }
  void SetButtonHight(int pixels);
  bool AutoRedraw() const { return auto_redraw_; }
  void SetAutoRedraw(bool on);
  tOrientation Orientation() const { return orientation_; }
  void SetOrientation(tOrientation o);
  Colorref HoverColor() const { return hover_color_; }
  void SetHoverColor(Colorref c);
  Colorref HoverBorderColor() const { return hover_border_; }
  // The frame behind pressed buttons.
  Colorref PressedBorderColor() const { return pressed_border_; }
  Colorref PressedFillColor() const { return pressed_fill_; }
  void Resize(int width, int height);

  int GetMinWidth(int mode) const;
  int GetMinHeight() const;

  // Mouse in bar pixels; `button` is the bit set of held buttons.
  void MouseMove(int button, int x, int y);
  void MouseDown(int button, int x, int y);
  void MouseUp(int button, int x, int y);
  // Alt + key: clicks every caption marking `key` with "&".
  void AltKey(char key);
  // The button under a point (bar pixels), or -1 (separators never count).
  int IndexAt(int x, int y) const { return HitTest(x, y); }
  // Converts a rectangle along/across the bar into bar x/y pixels.
  BarRect ToXY(const BarRect& along_across) const;

  // For display: the highlight stands behind `index` in its hover or
  // pressed colour and stays there; the mouse and the hover timer no longer
  // move it. A negative index releases the bar again.
  void HoldHighlight(int index, bool pressed);
  bool HighlightHeld() const { return held_; }

  // The highlight: index of the button behind which it stands, or -1.
  int HighlightIndex() const { return highlight_; }
  Colorref HighlightColor() const { return highlight_color_; }
  // Where the highlight stands behind button `index` (along and across the
  // bar, as in ButtonBarItem).
  BarRect HighlightRect(int index) const;
  bool HoverTimerRunning() const { return timer_hover_.Enabled(); }

 private:
  ButtonBarItem& At(int index);
  int IconAlong(const ButtonBarItem& item) const;
  int ComputedWidth(const ButtonBarItem& item) const;
  int TopOffset() const;
  void Arrange();
  void PlaceCaption(ButtonBarItem& item) const;
  void PlaceIcon(ButtonBarItem& item) const;
  int HitTest(int x, int y) const;
  void HideHighlight();
  void CheckHover();
  void Changed();

  std::vector<ButtonBarItem> items_;
  int count_ = 0;
  int icon_size_ = kDefaultIconSize;
  int style_ = kDefaultStyle;
  int edges_ = 1;
  int button_width_ = 0;
  int min_button_width_ = 0;
  bool show_label_ = false;
  int label_pos_ = 0;
  int button_left_ = -1;
  int button_hight_ = -1;
  bool auto_redraw_ = true;
  tOrientation orientation_ = tOrientation::hor;
  Colorref hover_color_ = kDefaultHoverColor;
  Colorref hover_border_ = 0;
  Colorref pressed_border_ = kPressedFrameBorder;
  Colorref pressed_fill_ = kPressedFrameFill;
  int width_ = 0;
  int height_ = 0;
  int highlight_ = -1;
  Colorref highlight_color_ = kDefaultHoverColor;
  int pressed_index_ = -1;
  int last_button_ = -1;
  int last_x_ = -1;
  int last_y_ = -1;
  bool held_ = false;
  platform::FormTimer timer_hover_;
  std::function<void()> on_change_;
  std::function<void(int)> on_click_;
  std::function<void(int, int, int)> on_mouse_up_button_;
  std::function<void(int, int, int)> on_mouse_move_button_;
  std::function<void(int, int, int)> on_mouse_move_;
  std::function<void(int, int, int)> on_mouse_down_;
  std::function<void(int, int, int)> on_mouse_up_;
  std::function<bool()> cursor_inside_;
  std::function<int(const std::string&)> measure_;
};

}  // namespace controls
