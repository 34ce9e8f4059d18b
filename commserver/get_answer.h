// Cutting a phone's answer down to its payload.
#pragma once

#include <string>

namespace commx {

// The payload of `answer`, the phone's reply to `command` (sent as one line):
// the echo, "+CMD: " prefixes, surrounding quotes, the final "OK" and the
// line breaks are removed. Pure; the comm server's identification uses it on
// every identification answer. Characters are bytes (one per serial byte).
std::string GetAnswer(const std::string& command, const std::string& answer);

// True when "OK" stands on a line of its own in `answer` (between the start
// or a line break and the end or a line break), as every phone sends its
// result code. An "OK" inside other text does not count: a device that
// streams noise puts those two letters somewhere in a few kilobytes now and
// then, and must not be taken for a phone that answered "AT".
bool HoldsOkLine(const std::string& answer);

}  // namespace commx
