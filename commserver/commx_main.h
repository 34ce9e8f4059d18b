// Main of ovCommX (module CommXMain): start-up from the command line, then
// the message loop until the last window is gone.
#pragma once

#include <string>

namespace commx {

// The command line as one text (the arguments joined by single blanks).
// Returns the process's exit code.
int CommXMain(const std::string& command_line);

}  // namespace commx
