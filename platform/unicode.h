// Character conversion for every layer: UTF-8 (our texts), UTF-16 (what the
// shared mappings and Windows-shaped files hold) and one byte per character
// (serial data: byte b is the character with code b).
//
// Invalid input is handled the same way everywhere: a byte that does not
// start a valid UTF-8 sequence (stray continuation, cut-short or overlong
// sequence, an encoded surrogate, a code point above U+10FFFF) becomes one
// U+FFFD and decoding goes on at the next byte; a UTF-16 surrogate without
// its partner becomes U+FFFD. Nothing here fails or throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[*at] and moves *at past it. For invalid
// input it gives U+FFFD, moves *at by one byte and sets *valid (when given)
// to false. *at must be below text.size().
char32_t DecodeUtf8(std::string_view text, size_t* at, bool* valid = nullptr);
// Appends the UTF-8 of a code point; surrogates and values above U+10FFFF
// are written as U+FFFD.
void AppendUtf8(char32_t code_point, std::string* out);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 given as little-endian byte pairs; an odd last byte is dropped.
std::string Utf16LEBytesToUtf8(std::string_view bytes);

// Serial data: each byte as the character of the same code, and back.
// Characters above 255 have no byte: they become "?", and the result is
// false.
std::u16string BytesToUtf16(std::string_view bytes);
bool Utf16ToBytes(std::u16string_view text, std::string* bytes);

}  // namespace platform
