/*
 * Wraps tool-tip text to a measured box, and keeps the tool tip's properties, layout and gradient
 * shape in step, asking the view to repaint after each change. WrapText splits the text at line
 * breaks and then at spaces, and joins words greedily while the measured width fits. Lines that
 * are still too wide go to BreakWideLine, which cuts them between UTF-8 characters. Lines starting
 * at or below the box's bottom are then dropped. Each setter and Resize ends in Changed, so
 * on_change_ runs once per call.
 */
#include "controls/tool_tip3.h"

#include <algorithm>
#include <cstddef>

namespace controls {
namespace {

// Empty pieces are kept, so "a  b" gives "a", "", "b" and "" gives one empty piece; WrapText
// relies on this to keep runs of spaces and to call front() safely.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Length of the UTF-8 character starting at `pos`, so that a word is never
// broken inside a character.
std::size_t CharLength(const std::string& s, std::size_t pos) {
  std::size_t n = 1;
  while (pos + n < s.size() && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Moves every full line of `line` (a word too wide for the box) into
// `lines`, at least one character each; leaves the rest in `line`.
void BreakWideLine(std::string& line, int max_width, const TextMetrics& metrics,
                   std::vector<std::string>& lines) {
  // Each pass moves out the longest prefix that fits, but at least one character, so the loop
  // always shrinks `line`. A single character wider than the box leaves the loop at the return and
  // stays in `line`.
  while (metrics.width(line) > max_width) {
    std::size_t fit = CharLength(line, 0);
    while (fit < line.size()) {
      const std::size_t next = fit + CharLength(line, fit);
      if (metrics.width(line.substr(0, next)) > max_width) break;
      fit = next;
    }
    if (fit >= line.size()) return;
    lines.push_back(line.substr(0, fit));
    line.erase(0, fit);
  }
}

}  // namespace

WrappedText WrapText(const std::string& text, const PixelRect& box, const TextMetrics& metrics) {
  std::vector<std::string> all;
  // Without a width function no wrapping happens, and carriage returns are kept.
  if (metrics.width) {
    for (std::string paragraph : Split(text, '\n')) {
      if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
      const std::vector<std::string> words = Split(paragraph, ' ');
      std::string line = words.front();
      // The first word may alone be wider than the box.
      BreakWideLine(line, box.width, metrics, all);
      for (std::size_t i = 1; i < words.size(); ++i) {
        std::string candidate = line + ' ' + words[i];
        if (metrics.width(candidate) <= box.width) {
          line = std::move(candidate);
          continue;
        }
        // A space where the line breaks is not drawn.
        if (words[i].empty()) continue;
        // Nothing but leading spaces yet: they stay with the word.
        if (line.find_first_not_of(' ') == std::string::npos) {
          line = std::move(candidate);
          BreakWideLine(line, box.width, metrics, all);
          continue;
        }
        // The word does not fit after real text, so the current line is closed and the word starts
        // the next one.
        all.push_back(line);
        line = words[i];
        BreakWideLine(line, box.width, metrics, all);
      }
      all.push_back(line);
    }
  } else {
    all = Split(text, '\n');
  }

  WrappedText out;
  // The line height is at least 1 and a negative box height counts as 0, so the loop below cannot
  // divide the box badly or run forever.
  const int line_height = std::max(metrics.line_height, 1);
  const int height = std::max(box.height, 0);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Line i starts at i × line_height. With a 30-pixel box and 13-pixel lines, lines at 0, 13 and
    // 26 are kept and the one at 39 is dropped.
    if (static_cast<int>(i) * line_height >= height) {
      out.cut = true;
      break;
    }
    out.lines.push_back(all[i]);
  }
  const int full = static_cast<int>(all.size()) * line_height;
  // The text is also cut when the last kept line runs past the bottom: three 13-pixel lines need
  // 39 pixels, but only 30 are shown.
  if (full > height) out.cut = true;
  out.shown_height = std::min(full, height);
  return out;
}

ToolTip3::ToolTip3() {
  // The gradient shape draws no border line of its own, yet its border colour is still kept equal
  // to ColorBorder.
  shape_.SetBorderStyle(tBorder::None);
  shape_.SetBorderColor(kDefaultBorderColor);
}

void ToolTip3::SetToolTip(const std::string& text) {
  text_ = text;
  Changed();
}

void ToolTip3::SetColorTop(Colorref c) {
  shape_.SetColorTop(c);
  Changed();
}

void ToolTip3::SetColorBottom(Colorref c) {
  shape_.SetColorBottom(c);
  Changed();
}

void ToolTip3::SetColorBorder(Colorref c) {
  border_color_ = c;
  shape_.SetBorderColor(c);
  Changed();
}

void ToolTip3::SetBackColor(Colorref c) {
  back_color_ = c;
  Changed();
}

void ToolTip3::SetForeColor(Colorref c) {
  fore_color_ = c;
  Changed();
}

void ToolTip3::SetFontSize(double points) {
  font_size_ = points;
  Changed();
}

void ToolTip3::Resize(int width, int height) {
  // Negative sizes count as 0, and each inset rectangle keeps at least 0 width and height: 4x2
  // gives a 2x0 panel.
  width = std::max(width, 0);
  height = std::max(height, 0);
  auto inset = [&](int by) {
    return PixelRect{by, by, std::max(width - 2 * by, 0), std::max(height - 2 * by, 0)};
  };
  layout_.border = PixelRect{0, 0, width, height};
  layout_.panel = inset(kPanelInset);
  layout_.label = inset(kLabelInset);
  layout_.gradient = PixelRect{0, 0, width, height};
  shape_.Resize(width, height);
  Changed();
}

void ToolTip3::RaiseClick() {
  // With no listener a click does nothing.
  if (on_click_) on_click_();
}

void ToolTip3::Changed() {
  if (on_change_) on_change_();
}

}  // namespace controls
