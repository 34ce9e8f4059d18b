// Reading what flreg import is given: a file, or standard input for "-".
#pragma once

#include <string>

namespace flreg {

// The whole input, read up to kMaxImportBytes. False with a message that
// names the input for a directory, a file that cannot be read, or input
// larger than the limit.
bool ReadImportInput(const std::string& file, std::string* text, std::string* error);

}  // namespace flreg
