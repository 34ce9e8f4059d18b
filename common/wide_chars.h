// Characters and their codes in the program's two character modes.
//
// With HasWideChars a character's code is its Unicode (UTF-16) code; without
// it, the code of its byte in the system's ANSI code page. On Linux that
// code page is UTF-8, where the bytes 128 to 255 are no characters of their
// own, so DetectWideChars switches the wide mode on. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <string>

namespace common {

inline bool HasWideChars = false;

// The code of the text's first character (0 for an empty text).
int32_t CharCode(const std::string& text);
// The character with that code, as UTF-8 (wide mode), or the one byte of
// the code's low eight bits (ANSI mode).
std::string CharFromCode(int32_t code);

// Decides HasWideChars: off when every byte value 0 to 255 survives the way
// to an ANSI character and back; else on when all survive the wide way, or
// when fewer are lost that way.
void DetectWideChars();

// The two counts DetectWideChars compares: byte values lost through the
// ANSI (UTF-8) and the wide (UTF-16) conversion.
int32_t CountAnsiLosses();
int32_t CountWideLosses();

}  // namespace common
