// Cutting a phone's answer down to its payload.
#pragma once

#include <string>

namespace commx {

// The payload of `answer`, the phone's reply to `command` (sent as one line):
// the echo, "+CMD: " prefixes, surrounding quotes, the final "OK" and the
// line breaks are removed. Pure; the comm server's identification uses it on
// every identification answer. Characters are bytes (one per serial byte).
std::string GetAnswer(const std::string& command, const std::string& answer);

}  // namespace commx
