#include "common/wide_chars.h"

#include "common/debug.h"

namespace common {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// The first code point of UTF-8 text (U+FFFD for a broken sequence).
uint32_t FirstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return b0;
  size_t len = 0;
  uint32_t c = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  if (s.size() < len) return kReplacement;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

std::string Utf8Of(uint32_t c) {
  std::string out;
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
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
