// Serial data is one character per byte (code 0-255); the message mappings
// hold UTF-16. The comm server converts between the two one to one.
#pragma once

#include <string>

namespace commx {

std::u16string BytesToChars(const std::string& bytes);
// Characters above 255 cannot go to a device: they become "?".
std::string CharsToBytes(const std::u16string& chars);

}  // namespace commx
