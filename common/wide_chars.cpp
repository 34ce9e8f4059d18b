#include "common/wide_chars.h"

#include "common/debug.h"
#include "platform/unicode.h"

namespace common {
namespace {

// The first code point of UTF-8 text (U+FFFD for a broken sequence).
uint32_t FirstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  size_t at = 0;
  return platform::DecodeUtf8(s, &at);
}

std::string Utf8Of(uint32_t c) {
  std::string out;
  platform::AppendUtf8(c, &out);
  return out;
}

int32_t WideCode(const std::string& text) {
  const uint32_t c = FirstCodePoint(text);
  // Beyond the first plane a UTF-16 text starts with the high surrogate.
  return static_cast<int32_t>(c >= 0x10000 ? 0xD800 + ((c - 0x10000) >> 10) : c);
}

}  // namespace

int32_t CharCode(const std::string& text) {
  if (text.empty()) return 0;
  return HasWideChars ? WideCode(text) : static_cast<unsigned char>(text[0]);
}

std::string CharFromCode(int32_t code) {
  if (HasWideChars) return Utf8Of(static_cast<uint32_t>(code) & 0xFFFF);
  return std::string(1, static_cast<char>(code & 0xFF));
}

int32_t CountAnsiLosses() {
  // Byte b as an ANSI character is the UTF-8 decoding of the one byte;
  // back to ANSI is its UTF-8 encoding.
  int32_t lost = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (Utf8Of(FirstCodePoint(byte)) != byte) ++lost;
  }
  return lost;
}

int32_t CountWideLosses() {
  int32_t lost = 0;
  for (int b = 0; b < 256; ++b) {
    if (WideCode(Utf8Of(static_cast<uint32_t>(b))) != b) ++lost;
  }
  return lost;
}

void DetectWideChars() {
  const int32_t ansi = CountAnsiLosses();
  const int32_t wide = CountWideLosses();
  if (ansi == 0) {
    HasWideChars = false;
  } else if (wide == 0) {
    HasWideChars = true;
  } else {
    HasWideChars = wide < ansi;
    DebugOut(" c(0):" + std::to_string(ansi));
    DebugOut(" c(1):" + std::to_string(wide));
  }
  DebugOut(std::string("HasWideChars:") + (HasWideChars ? "True" : "False"));
}

}  // namespace common
