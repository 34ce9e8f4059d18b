// The model of OVToolTip3: a hint panel that stays on its window (not a
// pop-up). An outer border rectangle holds a panel; on the panel lie a
// borderless gradient shape and a transparent, word-wrapping text label.
// Clicking the control or its text raises Click. The view measures text,
// forwards size and clicks, and draws the parts where Layout() and
// TextLayout() say. All sizes are device-independent pixels. Not
// thread-safe; one owner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "controls/shape_grad3.h"

namespace controls {

// Where the parts of the tool tip stand, in control pixels.
struct ToolTipLayout {
  PixelRect border;    // outer rectangle: the full size
  PixelRect panel;     // inset by the panel's left/top inset on every side
  PixelRect label;     // inset by the label's left/top inset on every side
  PixelRect gradient;  // the full size
  bool operator==(const ToolTipLayout&) const = default;
};

// How the view measures text in the label's font.
struct TextMetrics {
  // Width in pixels of one line of text.
  std::function<int(const std::string&)> width;
  int line_height = 0;
};

// The label's text as shown: wrapped lines, the ones that start above the
// label's bottom edge; the last may be cut off by that edge.
struct WrappedText {
  std::vector<std::string> lines;
  int shown_height = 0;  // pixels of text drawn (never past the label)
  bool cut = false;      // some text lies below the bottom edge
};

// Wraps `text` at spaces (and at line breaks) into lines no wider than
// `box.width`; a word wider than the box is broken between characters.
// Lines starting at or below `box.height` are left out.
// Without a width measure the text is only split at line breaks.
WrappedText WrapText(const std::string& text, const PixelRect& box, const TextMetrics& metrics);

class ToolTip3 {
 public:
  static constexpr Colorref kDefaultBorderColor = 0x808080;
  // The system's tool-tip background and text colours.
  static constexpr Colorref kSystemToolTipBack = 0xE1FFFF;
  static constexpr Colorref kSystemToolTipText = 0x000000;
  static constexpr double kDefaultFontSize = 8.25;  // points
  static constexpr const char* kDefaultText = " QuickInfo ";
  // Left/top insets kept by the panel and the label on resize.
  static constexpr int kPanelInset = 1;
  static constexpr int kLabelInset = 3;

  ToolTip3();
  ToolTip3(const ToolTip3&) = delete;
  ToolTip3& operator=(const ToolTip3&) = delete;

  void SetOnClick(std::function<void()> on_click) { on_click_ = std::move(on_click); }
  // Called whenever something shown changed, so the view repaints.
  void SetOnChange(std::function<void()> on_change) { on_change_ = std::move(on_change); }

  const std::string& ToolTip() const { return text_; }
  void SetToolTip(const std::string& text);
  Colorref ColorTop() const { return shape_.ColorTop(); }
  void SetColorTop(Colorref c);
  Colorref ColorBottom() const { return shape_.ColorBottom(); }
  void SetColorBottom(Colorref c);
  // Border colour of the outer rectangle and of the gradient shape.
  Colorref ColorBorder() const { return border_color_; }
  void SetColorBorder(Colorref c);
  // The panel's background.
  Colorref BackColor() const { return back_color_; }
  void SetBackColor(Colorref c);
  // The text's colour.
  Colorref ForeColor() const { return fore_color_; }
  void SetForeColor(Colorref c);
  double FontSize() const { return font_size_; }
  void SetFontSize(double points);

  void Resize(int width, int height);
  const ToolTipLayout& Layout() const { return layout_; }
  // The label's text wrapped and cut to the label as the view measures it.
  WrappedText TextLayout(const TextMetrics& metrics) const {
    return WrapText(text_, layout_.label, metrics);
  }

  // A click on the control's surface or on its text.
  void ControlClicked() { RaiseClick(); }
  void LabelClicked() { RaiseClick(); }

  const ShapeGrad3& Shape() const { return shape_; }

 private:
  void RaiseClick();
  void Changed();

  ShapeGrad3 shape_;
  std::string text_ = kDefaultText;
  Colorref border_color_ = kDefaultBorderColor;
  Colorref back_color_ = kSystemToolTipBack;
  Colorref fore_color_ = kSystemToolTipText;
  double font_size_ = kDefaultFontSize;
  ToolTipLayout layout_;
  std::function<void()> on_click_;
  std::function<void()> on_change_;
};

}  // namespace controls
