/*
 * Keeps the echo box as a vector of code points, each flagged as an arrow glyph or as plain text,
 * so the view can draw it in two fonts. EchoKey decodes key texts into the vector,
 * ShowCommServerUnreachable replaces its contents with the failure notice, and text and runs
 * encode it back to UTF-8.
 */
#include "keytap/echo_box.h"

#include <string_view>

#include "platform/unicode.h"

namespace keytap {

namespace {

// The arrow texts and the arrows they are shown as.
struct Glyph {
  std::string_view text;
  char32_t code;
};
constexpr Glyph kGlyphs[] = {
    {"->", 0x2192}, {"<-", 0x2190}, {"-^", 0x2191}, {"-v", 0x2193}, {"-<", 0x232B},
};

}  // namespace

char32_t EchoGlyph(const std::string& text) {
  for (const Glyph& g : kGlyphs) {
    // Only an exact match counts: "->" gives an arrow, and "->x" is shown as it is.
    if (g.text == text) return g.code;
  }
  return 0;
}

void EchoBox::EchoKey(const std::string& text) {
  // The cut happens before the append, so the box can hold more than kEchoMaxChars until the next
  // key arrives.
  if (chars_.size() > kEchoMaxChars) chars_.resize(kEchoMaxChars);
  if (const char32_t glyph = EchoGlyph(text); glyph != 0) {
    chars_.push_back({glyph, true});
    return;
  }
  for (size_t at = 0; at < text.size();) {
    chars_.push_back({platform::DecodeUtf8(text, &at), false});
  }
}

void EchoBox::ShowCommServerUnreachable() {
  chars_.clear();
  const std::string text = kCommServerUnreachableText;
  for (size_t at = 0; at < text.size();) {
    chars_.push_back({platform::DecodeUtf8(text, &at), false});
  }
  failure_ = true;
}

std::string EchoBox::text() const {
  std::string out;
  for (const Char& c : chars_) platform::AppendUtf8(c.ch, &out);
  return out;
}

std::vector<EchoRun> EchoBox::runs() const {
  std::vector<EchoRun> runs;
  for (const Char& c : chars_) {
    // A new run starts each time the glyph flag changes: "ab", an arrow, then "c" make three runs.
    if (runs.empty() || runs.back().glyph != c.glyph) runs.push_back({"", c.glyph});
    platform::AppendUtf8(c.ch, &runs.back().text);
  }
  return runs;
}

}  // namespace keytap
