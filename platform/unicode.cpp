/*
 * Converts text between UTF-8, UTF-16 and one byte per character. DecodeUtf8 reads one code point
 * at a time; Utf8ToUtf16 passes each one to AppendUtf16. Utf16ToUtf8 joins surrogate pairs and
 * writes each code point with AppendUtf8, and the little-endian byte reader goes through the same
 * path. A bad UTF-8 byte or an unpaired surrogate gives one U+FFFD, and conversion goes on.
 */
#include "platform/unicode.h"

namespace platform {

namespace {

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point is at most 0x10FFFF and not a surrogate. Example: U+1F600 less 0x10000 is 0xF600,
// which splits into 0x3D and 0x200, giving D83D DE00.
void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, size_t* at, bool* valid) {
  const size_t i = *at;
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // Only the lead byte is consumed, so each byte of a bad sequence yields its own U+FFFD: the
  // cut-short E2 82 gives two.
  const auto invalid = [&] {
    *at = i + 1;
    if (valid != nullptr) *valid = false;
    return kReplacementChar;
  };
  if (valid != nullptr) *valid = true;
  if (lead < 0x80) {
    *at = i + 1;
    return lead;
  }
  size_t extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // Lead patterns 110xxxxx, 1110xxxx and 11110xxx take 1, 2 or 3 continuation bytes. A
  // continuation byte or F8–FF in lead position is invalid. min is the smallest code point that
  // needs this length, which rejects overlong forms.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return invalid();
  }
  // The continuation bytes sit at i+1 through i+extra, so i+extra must stay below the size.
  if (i + extra >= text.size()) return invalid();
  for (size_t k = 1; k <= extra; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return invalid();
    // Example: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  // C0 AF decodes to 0x2F, which is below min. ED A0 80 gives the surrogate D800, and F4 90 80 80
  // gives 0x110000.
  if (cp < min || cp > 0x10FFFF || IsSurrogate(cp)) return invalid();
  *at = i + extra + 1;
  return cp;
}

void AppendUtf8(char32_t code_point, std::string* out) {
  char32_t cp = code_point;
  if (IsSurrogate(cp) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 never has more units than the UTF-8 has bytes: four bytes give at most two units, and a
  // bad byte gives one.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf16(DecodeUtf8(text, &i), &out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Example: D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
      AppendUtf8(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00), &out);
      ++i;
    } else {
      AppendUtf8(c, &out);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

std::string Utf16LEBytesToUtf8(std::string_view bytes) {
  // The halving drops an odd last byte.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return Utf16ToUtf8(units);
}

std::u16string BytesToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (const char b : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(b)));
  return out;
}

bool Utf16ToBytes(std::u16string_view text, std::string* bytes) {
  bytes->clear();
  bytes->reserve(text.size());
  bool all = true;
  for (const char16_t c : text) {
    if (c > 0xFF) {
      // The "?" keeps the output exactly one byte per input unit.
      bytes->push_back('?');
      all = false;
    } else {
      bytes->push_back(static_cast<char>(c));
    }
  }
  return all;
}

}  // namespace platform
