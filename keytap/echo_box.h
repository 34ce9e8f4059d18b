// The echo box: the keys sent so far, as text, kept to kEchoMaxChars.
//
// The model behind the view's rich text box. Arrow keys are shown as
// Unicode arrows (in kEchoGlyphFont, which has them) instead of their
// two-character texts; everything else in kEchoTextFont. When the comm
// server cannot be reached the box holds only the failure notice, bold and
// dark red.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace keytap {

inline constexpr size_t kEchoMaxChars = 32000;
inline constexpr const char* kEchoTextFont = "Tahoma";
inline constexpr const char* kEchoGlyphFont = "DejaVu Sans";
inline constexpr uint32_t kEchoColor = 0x505050;         // RGB(80,80,80)
inline constexpr uint32_t kEchoFailureColor = 0x800000;  // RGB(128,0,0)
inline constexpr const char* kCommServerUnreachableText =
    "Failed to connect to the Comm-Server (ovComm.exe)!  Please restart your computer or "
    "reinstall this software.";

// A stretch of the box in one font.
struct EchoRun {
  std::string text;    // UTF-8
  bool glyph = false;  // drawn with kEchoGlyphFont
};

// The arrow an arrow text is shown as, or 0 for a text shown as it is.
char32_t EchoGlyph(const std::string& text);

class EchoBox {
 public:
  // Cuts the box to its first kEchoMaxChars characters when it holds more,
  // then appends the key's display text.
  void EchoKey(const std::string& text);
  // Replaces everything by the comm-server failure notice (bold, dark red);
  // later keys are appended after it.
  void ShowCommServerUnreachable();

  // Characters (code points) in the box.
  size_t size() const { return chars_.size(); }
  // The whole box as UTF-8.
  std::string text() const;
  // The box as runs of one font each.
  std::vector<EchoRun> runs() const;
  // The box starts with the failure notice.
  bool failure_shown() const { return failure_; }

 private:
  struct Char {
    char32_t ch;
    bool glyph;
  };
  std::vector<Char> chars_;
  bool failure_ = false;
};

}  // namespace keytap
