/*
 * Formats port names and reads them back under the two rules of ComNameRule. Both rules check the
 * three-letter prefix without regard to case. One then takes strtol's leading number, the other
 * accepts only a run of decimal digits.
 */
#include "platform/com_name.h"

#include <cstdlib>

namespace platform {

std::string ComName(int32_t number) { return "COM" + std::to_string(number); }

namespace {

bool HasComPrefix(std::string_view text) {
  if (text.size() < 3) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return upper(text[0]) == 'C' && upper(text[1]) == 'O' && upper(text[2]) == 'M';
}

}  // namespace

std::optional<int32_t> ParseComName(std::string_view text, ComNameRule rule) {
  if (!HasComPrefix(text)) return std::nullopt;
  const std::string_view rest = text.substr(3);
  if (rule == ComNameRule::kLeadingNumber) {
    const std::string digits(rest);
    // An empty or non-numeric rest gives 0, and so does a number beyond the int32 range.
    const long n = std::strtol(digits.c_str(), nullptr, 10);
    if (n < INT32_MIN || n > INT32_MAX) return 0;
    return static_cast<int32_t>(n);
  }
  if (rest.empty()) return std::nullopt;
  int64_t n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    // Stopping as soon as the value passes 65535 keeps n from overflowing on long runs of digits.
    if (n > kMaxComNumber) return std::nullopt;
  }
  if (n < 1) return std::nullopt;
  return static_cast<int32_t>(n);
}

}  // namespace platform
