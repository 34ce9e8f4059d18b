/*
 * Keeps the ButtonBar3 model: items stored by index, laid out along the bar, and one highlight
 * moved by the mouse, the hover timer and HoldHighlight. Each setter that affects geometry calls
 * Arrange. Arrange walks the first count_ items, assigns left and width along the bar and top and
 * height across it, places caption, icon and drop-down marker, and ends with Changed so the view
 * repaints. Arrange does nothing while auto_redraw_ is false, so geometry stays stale until it is
 * turned on again. Mouse input goes through HitTest on the arranged geometry, and the hover
 * timer's CheckHover drops the highlight once the cursor probe reports the pointer outside.
 */
#include "controls/button_bar3.h"

#include <algorithm>
#include <cctype>

namespace controls {
namespace {

// Returned by Item for indices out of range; its defaults make it unused and unshown, with width
// zero.
const ButtonBarItem kNoItem{};
constexpr int kMaxLabelWidth = 133;  // 2000 twips
// Width per tag character of a text item: a 4 character tag gives 40 pixels.
constexpr int kTextItemCharWidth = 10;
constexpr int kSeparatorGap = 5;
constexpr int kMarkerInset = 4;    // drop-down marker left of the caption's right end
constexpr int kMarkerRise = 3;     // and above its top
constexpr int kCaptionBelow = 22;  // caption top below the item's top

}  // namespace

ButtonBar3::ButtonBar3() {
  // Derived from the default hover colour; SetHoverColor recomputes it the same way.
  hover_border_ = ScaleColor(ContrastColor(hover_color_, 2), 0.8);
  timer_hover_.SetInterval(kHoverInterval);
  timer_hover_.SetOnTick([this] { CheckHover(); });
}

const ButtonBarItem& ButtonBar3::Item(int index) const {
  // Never grows the vector, so getters on unknown indices read kNoItem.
  if (index < 0 || index >= static_cast<int>(items_.size())) return kNoItem;
  return items_[static_cast<size_t>(index)];
}

ButtonBarItem& ButtonBar3::At(int index) {
  // Grows items_ to reach index, filling the gap with default unused items; count_ is left alone,
  // so Arrange ignores items set past count_ until Add reaches them.
  if (index >= static_cast<int>(items_.size())) items_.resize(static_cast<size_t>(index) + 1);
  return items_[static_cast<size_t>(index)];
}

int ButtonBar3::Add(const ButtonBarAddArgs& args) {
  // A negative index appends at count_; an explicit index overwrites the item there and grows
  // count_ to cover it, leaving skipped indices unused.
  const int index = args.index < 0 ? count_ : args.index;
  ButtonBarItem& item = At(index);
  item = ButtonBarItem{};
  item.used = true;
  // A missing or zero picture dimension makes a separator, kSeparatorThickness along the bar and
  // icon_size_ across it.
  if (!args.picture_width || !args.picture_height) {
    item.separator = true;
    item.icon_width = orientation_ == tOrientation::hor ? kSeparatorThickness : icon_size_;
    item.icon_height = orientation_ == tOrientation::hor ? icon_size_ : kSeparatorThickness;
  } else {
    item.icon_width = *args.picture_width;
    item.icon_height = *args.picture_height;
  }
  item.tag = args.tag;
  // Every item starts with the base flag bits; of the Add flags only kAddFlagDropDown is carried
  // over, as kButtonFlagDropDown.
  item.flags = kButtonFlagBase;
  if (args.flags & kAddFlagDropDown) item.flags |= kButtonFlagDropDown;
  count_ = std::max(count_, index + 1);
  Arrange();
  return index;
}

void ButtonBar3::Clear() {
  items_.clear();
  count_ = 0;
  // held_ is cleared first because HideHighlight does nothing while the highlight is held.
  held_ = false;
  HideHighlight();
}

void ButtonBar3::SetTag_(int index, const std::string& tag) {
  if (index < 0) return;
  At(index).tag = tag;
  Arrange();
}

void ButtonBar3::SetCaption(int index, const std::string& caption) {
  if (index < 0) return;
  At(index).caption = caption;
  Arrange();
}

std::string ButtonBar3::ToolTipText_(int index) const {
  const ButtonBarItem& item = Item(index);
  // Separators and other items at most kNoToolTipLimit pixels along the bar report no tool tip,
  // even if one was set.
  if (IconAlong(item) <= kNoToolTipLimit) return {};
  return item.tool_tip;
}

void ButtonBar3::SetToolTipText_(int index, const std::string& text) {
  // Only stores the text; tool tips take no room, so there is no Arrange.
  if (index >= 0) At(index).tool_tip = text;
}

void ButtonBar3::SetButtonalignment(int index, int alignment) {
  if (index < 0) return;
  At(index).alignment = alignment;
  Arrange();
}

void ButtonBar3::SetAdditionalButtonWidth(int index, int pixels) {
  if (index < 0) return;
  At(index).additional_width = pixels;
  Arrange();
}

void ButtonBar3::Setenabled_(int index, bool on) {
  if (index < 0) return;
  At(index).enabled = on;
  // A disabled button loses the highlight; enabling changes no geometry, so only Changed is
  // called.
  if (!on && highlight_ == index) HideHighlight();
  Changed();
}

void ButtonBar3::SetVisible_(int index, bool on) {
  if (index < 0) return;
  At(index).visible = on;
  // Dropped here directly because Arrange returns early while auto-redraw is off.
  if (!on && highlight_ == index) HideHighlight();
  Arrange();
}

void ButtonBar3::SetButtonPressed(int index, bool on) {
  if (index < 0) return;
  At(index).pressed = on;
  Changed();
}

bool ButtonBar3::ShowsDisabledPicture(int index) const {
  const ButtonBarItem& item = Item(index);
  return item.used && !item.enabled && item.visible;
}

int ButtonBar3::ButtonPosMid(int index) const {
  const ButtonBarItem& item = Item(index);
  // Middle of the item along the bar, taken from the last Arrange.
  return item.left + item.width / 2;
}

void ButtonBar3::Setstyle(int style) {
  style_ = style;
  Arrange();
}

void ButtonBar3::SetEdges(int edges) {
  edges_ = edges;
  Arrange();
}

void ButtonBar3::SetButtonWidth(int pixels) {
  button_width_ = pixels;
  Arrange();
}

void ButtonBar3::SetMinButtonWidth(int pixels) {
  min_button_width_ = pixels;
  Arrange();
}

void ButtonBar3::SetShowLabel(bool on) {
  show_label_ = on;
  Arrange();
}

void ButtonBar3::SetLabelPos(int pos) {
  label_pos_ = pos;
  Arrange();
}

void ButtonBar3::SetButtonLeft(int pixels) {
  button_left_ = pixels;
  Arrange();
}

void ButtonBar3::SetButtonHight(int pixels) {
  button_hight_ = pixels;
  Arrange();
}

void ButtonBar3::SetAutoRedraw(bool on) {
  auto_redraw_ = on;
  // Turning auto-redraw back on performs the arrangement skipped while it was off.
  Arrange();
}

void ButtonBar3::SetOrientation(tOrientation o) {
  orientation_ = o;
  Arrange();
}

void ButtonBar3::SetHoverColor(Colorref c) {
  hover_color_ = c;
  hover_border_ = ScaleColor(ContrastColor(c, 2), 0.8);
  // From now on the pressed frame follows the hover colour instead of the kPressedFrame defaults.
  // During a mouse press the highlight keeps its pressed colour until MouseUp resets it.
  pressed_border_ = hover_border_;
  pressed_fill_ = c;
  if (pressed_index_ < 0) highlight_color_ = c;
  Changed();
}

void ButtonBar3::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  Arrange();
}

int ButtonBar3::IconAlong(const ButtonBarItem& item) const {
  return orientation_ == tOrientation::hor ? item.icon_width : item.icon_height;
}

int ButtonBar3::ComputedWidth(const ButtonBarItem& item) const {
  const int along = IconAlong(item);
  // Icon plus one pixel on each side. With labels shown, an icon wider than kSeparatorLimit grows
  // to its caption plus 10, the caption capped at kMaxLabelWidth, so a 150 pixel caption gives
  // 143.
  int width = along + 2;
  if (show_label_ && along > kSeparatorLimit && measure_) {
    width = std::max(width, std::min(measure_(item.caption), kMaxLabelWidth) + 10);
  }
  if (min_button_width_ > 0) width = std::max(width, min_button_width_);
  return width;
}

int ButtonBar3::TopOffset() const {
  // Style 0 leaves 3 pixels above items, other styles 1; HighlightRect uses the same values.
  if (style_ == 0) return 3;
  return 1;
}

void ButtonBar3::Arrange() {
  // While auto-redraw is off, items keep their old geometry and no Changed is sent.
  if (!auto_redraw_) return;
  const bool hor = orientation_ == tOrientation::hor;
  // Start of the first item: 2 pixels for style 0 or no edges, else 5; a ButtonLeft of 0 or more
  // overrides it.
  int x = (style_ == 0 || edges_ == 0) ? 2 : 5;
  if (button_left_ >= 0) x = button_left_;
  bool previous_separator = false;
  for (int i = 0; i < count_ && i < static_cast<int>(items_.size()); ++i) {
    ButtonBarItem& item = items_[static_cast<size_t>(i)];
    // Flags are reset for every item, unused ones included, so a skipped index is never shown.
    item.shown = false;
    item.text_item = false;
    item.show_caption = false;
    if (!item.used) continue;
    const int across = hor ? item.icon_height : item.icon_width;
    // Across a horizontal bar items sit at TopOffset; in a vertical bar they are centred across
    // its width, so a 20 wide icon in a 30 wide bar gets top 5.
    item.top = hor ? TopOffset() : std::max(0, (width_ - across) / 2);
    if (item.separator) {
      // A separator after another shown separator, with only hidden buttons or none between them,
      // collapses to width zero, so separators never stand doubled; a leading separator is still
      // shown.
      if (previous_separator || !item.visible) {
        item.left = x;
        item.width = 0;
        continue;
      }
      previous_separator = true;
      item.shown = true;
      // A shown separator takes its thickness plus a 5 pixel gap and spans the bar across, less
      // one pixel at each end.
      item.width = kSeparatorThickness + kSeparatorGap;
      item.top = 1;
      item.height = std::max(0, (hor ? height_ : width_) - 2);
      item.left = x;
      x += item.width;
      continue;
    }
    if (!item.visible) {
      // A hidden button takes no room; separators on both sides of it meet.
      item.left = x;
      item.width = 0;
      continue;
    }
    previous_separator = false;
    item.shown = true;
    // A tag starting with '-' makes a caption-only text item sized by tag length, not by caption.
    if (!item.tag.empty() && item.tag[0] == '-') {
      item.text_item = true;
      item.show_caption = item.visible;
      item.width = kTextItemCharWidth * static_cast<int>(item.tag.size());
    } else {
      // Label position 1 puts the caption right of the icon: a 16 pixel icon with no fixed or
      // minimum width and a caption measured at 30 gives 18 plus 32, so 50.
      if (show_label_ && label_pos_ == 1) {
        // The caption stands right of the icon instead of widening it.
        item.width =
            button_width_ > 0 ? button_width_ : std::max(IconAlong(item) + 2, min_button_width_);
        if (measure_) item.width += measure_(item.caption) + 2;
      } else {
        item.width = button_width_ > 0 ? button_width_ : ComputedWidth(item);
      }
      item.show_caption = show_label_ && item.visible;
    }
    // Alignment 4 shifts the item along by its additional width, leaving the space before it
    // empty, since x continues from the shifted left.
    item.left = x + (item.alignment == 4 ? item.additional_width : 0);
    // A ButtonHight of 0 or more fixes the height; otherwise it is the icon across plus 2.
    item.height = button_hight_ >= 0 ? button_hight_ : across + 2;
    // PlaceCaption must run first, because PlaceIcon reads caption_left for label position 1.
    PlaceCaption(item);
    PlaceIcon(item);
    // A caption under the icon belongs to the button for the mouse.
    if (item.show_caption && !item.text_item && label_pos_ == 0) {
      item.height = std::max(item.height, item.caption_top + item.caption_height - item.top);
    }
    x = item.left + item.width;
  }
  // A highlight left on an item that is no longer shown is dropped, unless it is held.
  if (highlight_ >= 0 && !Item(highlight_).shown) HideHighlight();
  Changed();
}

void ButtonBar3::PlaceCaption(ButtonBarItem& item) const {
  const bool hor = orientation_ == tOrientation::hor;
  const int text_width = measure_ ? measure_(item.caption) : 0;
  // A caption on the icon's line is centred in the button's background
  // (across a horizontal bar), like the icon.
  const BarRect background = HighlightRect(0);
  const int line_top = hor ? background.top : item.top;
  const int line_height = hor ? background.height : item.height;
  if (item.text_item) {
    item.caption_left = item.left;
    item.caption_width = item.width;
    item.caption_top = line_top;
    item.caption_height = line_height;
  } else if (show_label_ && label_pos_ == 1) {
    // Right-aligned, with 2 pixels spare at the button's right end.
    item.caption_left = item.left + item.width - text_width - 2;
    item.caption_width = text_width;
    item.caption_top = line_top;
    item.caption_height = line_height;
  } else {
    item.caption_left = item.left + 1;
    item.caption_width = item.width;
    // Under the icon, 22 pixels below the item's top and reaching the bar's inner bottom edge;
    // zero height if the bar is too short.
    item.caption_top = item.top + kCaptionBelow;
    const int bottom = (hor ? height_ : width_) - (style_ == 0 ? 3 : 1);
    item.caption_height = std::max(0, bottom - item.caption_top);
  }
  // Placed 4 pixels left of the caption's right end and 3 above its top, whether or not the item
  // has the drop-down flag.
  item.marker_left = item.caption_left + item.caption_width - kMarkerInset;
  item.marker_top = item.caption_top - kMarkerRise;
}

void ButtonBar3::PlaceIcon(ButtonBarItem& item) const {
  const bool hor = orientation_ == tOrientation::hor;
  // Centred in the part of the item that is not caption; a horizontal item
  // keeps one pixel above its icon, a vertical one is centred across.
  int room = item.width;
  if (item.show_caption && !item.text_item && label_pos_ == 1) {
    // With the caption on the right, the icon is centred in the space left of it.
    room = item.caption_left - item.left;
  }
  item.icon_left = item.left + (room - IconAlong(item)) / 2;
  if (!hor) {
    item.icon_top = item.top;
  } else if (item.show_caption && label_pos_ == 0) {
    item.icon_top = item.top + 1;  // the caption goes under it
  } else {
    // Centred in the highlight's height, as the button's background is.
    const BarRect highlight = HighlightRect(0);
    // Never closer than one pixel below the item's top.
    item.icon_top =
        std::max(item.top + 1, highlight.top + (highlight.height - item.icon_height) / 2);
  }
}

BarRect ButtonBar3::HighlightRect(int index) const {
  const ButtonBarItem& item = Item(index);
  const bool hor = orientation_ == tOrientation::hor;
  // Across the bar the highlight shrinks by 5 for style 0, 2 for styles 1 and 5, else 3; a 30 high
  // horizontal bar in style 2 gives height 27 from top 1.
  int shrink = 3;
  if (style_ == 0) shrink = 5;
  if (style_ == 1 || style_ == 5) shrink = 2;
  const int top = style_ == 0 ? 3 : 1;
  const int extent = std::max(0, (hor ? height_ : width_) - shrink);
  return BarRect{item.left, top, item.width, extent};
}

int ButtonBar3::GetMinWidth(int mode) const {
  int result = 0;
  for (int i = 0; i < count_; ++i) {
    const ButtonBarItem& item = Item(i);
    // Mode 0 gives the far end of the last shown item; other modes sum every counted width plus 7
    // each, shown or not.
    if (mode == 0) {
      if (item.shown) result = std::max(result, item.left + item.width);
    } else {
      result += item.width + 7;
    }
  }
  return result;
}

int ButtonBar3::GetMinHeight() const {
  int result = 0;
  for (int i = 0; i < count_; ++i) {
    const ButtonBarItem& item = Item(i);
    if (item.shown) result = std::max(result, item.top + item.height);
  }
  return result;
}

int ButtonBar3::HitTest(int x, int y) const {
  const bool hor = orientation_ == tOrientation::hor;
  // A vertical bar swaps x and y into along and across. Across, an item covers the span from the
  // smaller top to the larger bottom of item and highlight, and the lowest matching index wins.
  const int along = hor ? x : y;
  const int across = hor ? y : x;
  for (int i = 0; i < count_; ++i) {
    const ButtonBarItem& item = Item(i);
    if (!item.shown || item.separator) continue;
    // The button's background (the highlight's place) belongs to it too.
    const BarRect highlight = HighlightRect(i);
    const int first = std::min(item.top, highlight.top);
    const int last = std::max(item.top + item.height, highlight.top + highlight.height);
    if (along >= item.left && along < item.left + item.width && across >= first && across < last) {
      return i;
    }
  }
  return -1;
}

void ButtonBar3::HideHighlight() {
  // A held highlight survives every internal hide; only HoldHighlight and Clear reset held_.
  if (held_) return;
  highlight_ = -1;
  timer_hover_.SetEnabled(false);
  Changed();
}

void ButtonBar3::HoldHighlight(int index, bool pressed) {
  // held_ is cleared first so HideHighlight can drop any earlier highlight; a negative or unshown
  // index leaves the bar released.
  held_ = false;
  HideHighlight();
  if (index < 0 || !Item(index).shown) return;
  highlight_ = index;
  // Pressed uses ContrastColor of the hover colour at 1.3, as MouseDown does.
  highlight_color_ = pressed ? ContrastColor(hover_color_, 1.3) : hover_color_;
  held_ = true;
  Changed();
}

BarRect ButtonBar3::ToXY(const BarRect& along_across) const {
  const BarRect& r = along_across;
  if (orientation_ == tOrientation::hor) return r;
  // In a vertical bar along becomes y and across becomes x, so left swaps with top and width with
  // height.
  return BarRect{r.top, r.left, r.height, r.width};
}

void ButtonBar3::Changed() {
  if (on_change_) on_change_();
}

void ButtonBar3::MouseMove(int button, int x, int y) {
  if (held_) return;
  // A repeat of the last buttons and point is ignored; the last values are stored before hit
  // testing, so moves over nothing count too.
  if (button == last_button_ && x == last_x_ && y == last_y_) return;
  last_button_ = button;
  last_x_ = x;
  last_y_ = y;
  const int index = HitTest(x, y);
  if (index < 0) {
    HideHighlight();
    if (on_mouse_move_) on_mouse_move_(button, x, y);
    return;
  }
  const ButtonBarItem& item = Item(index);
  // While any button other than the middle one is held, or the item is disabled or no longer than
  // kSeparatorLimit, the highlight stays where it was.
  const bool held = (button & ~kMiddleButton) != 0;
  if (!held && item.enabled && IconAlong(item) > kSeparatorLimit) {
    highlight_ = index;
    highlight_color_ = hover_color_;
    timer_hover_.SetEnabled(true);
    Changed();
  }
  // Moves over an item go to on_mouse_move_button_ with its index; moves over nothing go to
  // on_mouse_move_ with the button set.
  if (on_mouse_move_button_) on_mouse_move_button_(index, x, y);
}

void ButtonBar3::MouseDown(int button, int x, int y) {
  // The host hears every press, even while the highlight is held.
  if (on_mouse_down_) on_mouse_down_(button, x, y);
  if (held_) return;
  // Recorded even for a disabled item; MouseUp checks enabled again.
  pressed_index_ = HitTest(x, y);
  if (pressed_index_ >= 0 && Item(pressed_index_).enabled) {
    highlight_ = pressed_index_;
    highlight_color_ = ContrastColor(hover_color_, 1.3);
    Changed();
  }
}

void ButtonBar3::MouseUp(int button, int x, int y) {
  if (on_mouse_up_) on_mouse_up_(button, x, y);
  if (held_) return;
  const int pressed = pressed_index_;
  pressed_index_ = -1;
  // The highlight returns to the hover colour and pressed_index_ is cleared before any click is
  // sent.
  highlight_color_ = hover_color_;
  Changed();
  if (pressed < 0 || !Item(pressed).enabled) return;
  if (button == kLeftButton) {
    // A left release clicks only on the item that was pressed; other buttons reach
    // on_mouse_up_button_ wherever they are released.
    if (HitTest(x, y) == pressed && on_click_) on_click_(pressed);
  } else if (on_mouse_up_button_) {
    on_mouse_up_button_(button, x, y);
  }
}

void ButtonBar3::AltKey(char key) {
  // Matching ignores case. Each caption clicks at most once, at its first '&' followed by the key,
  // and every caption marking that key clicks; a trailing '&' never matches.
  const int wanted = std::tolower(static_cast<unsigned char>(key));
  for (int i = 0; i < count_; ++i) {
    const std::string& caption = Item(i).caption;
    for (size_t pos = caption.find('&'); pos != std::string::npos && pos + 1 < caption.size();
         pos = caption.find('&', pos + 1)) {
      if (std::tolower(static_cast<unsigned char>(caption[pos + 1])) == wanted) {
        if (on_click_) on_click_(i);
        break;
      }
    }
  }
}

void ButtonBar3::CheckHover() {
  // Without a probe the first tick hides the highlight.
  if (cursor_inside_ && cursor_inside_()) return;
  HideHighlight();
}

}  // namespace controls
