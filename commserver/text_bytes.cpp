/*
 * Maps serial bytes to UTF-16 and back one to one: each byte becomes the character of its code,
 * and a character above 255 becomes '?'.
 */
#include "commserver/text_bytes.h"

namespace commx {

std::u16string BytesToChars(const std::string& bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  // Goes through unsigned char so that a byte such as 0xE9 gives character 233, not a negative
  // code.
  for (char c : bytes) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string CharsToBytes(const std::u16string& chars) {
  std::string out;
  out.reserve(chars.size());
  for (char16_t c : chars) out.push_back(c > 255 ? '?' : static_cast<char>(c));
  return out;
}

}  // namespace commx
