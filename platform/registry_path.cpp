/*
 * Cuts registry key paths into parts and folds names so that lookups ignore case. SplitPath cuts
 * at backslashes and drops empty parts, and SplitPathChecked adds the depth, length and NUL
 * limits. JoinFolded folds each part with FoldCase and joins the parts into the lookup path.
 * FoldCase decodes UTF-8 and maps each code point through FoldCodePoint.
 */
#include "platform/registry_path.h"

#include <cstdint>

#include "platform/unicode.h"

namespace platform::registry {
namespace {

// Small letter for a capital of the ranges we fold; other code points as given.
uint32_t FoldCodePoint(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  // Capital and small letters alternate here, with capitals on even code points, so 0x100 becomes
  // 0x101.
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  // In this range the capitals sit on odd code points instead.
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  // These are shifted by 80, not 32, so 0x400 becomes 0x450.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  return c;
}

}  // namespace

std::string FoldCase(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    bool valid = false;
    const char32_t c = DecodeUtf8(text, &i, &valid);
    if (valid) {
      AppendUtf8(FoldCodePoint(c), &out);
    } else {
      out.push_back(text[start]);  // invalid bytes pass as they are
    }
  }
  return out;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The `<=` lets the part after the last backslash be taken: "A\B" yields "A", then "B" from
  // start 2.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool SplitPathChecked(const std::string& path, std::vector<std::string>* parts) {
  *parts = SplitPath(path);
  if (parts->size() > kMaxKeyDepth) return false;
  for (const std::string& part : *parts) {
    if (part.size() > kMaxKeyPart || part.find('\0') != std::string::npos) return false;
  }
  return true;
}

std::string JoinFolded(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += FoldCase(part);
  }
  return out;
}

bool ValidValueName(const std::string& name) {
  return name.size() <= kMaxValueName && name.find('\0') == std::string::npos;
}

}  // namespace platform::registry
