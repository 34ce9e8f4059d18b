// When is a phone's answer complete: at its final "OK" or "ERROR", one second
// after the last byte, or after the time-out when nothing came at all.
#pragma once

#include <cstdint>
#include <string>

#include "commserver/serial_link.h"

namespace commx {

// A device that never stops sending would keep moving the one-second quiet
// deadline: the receive therefore also ends this long after the time-out...
constexpr int64_t kReceiveHardLimitMs = 10000;
// ...or when the answer holds this many characters, the longest text one
// message reference can carry in a single piece.
constexpr size_t kReceiveMaxChars = 16384;
// An answer cut by either limit is read to its end and the rest thrown away,
// so that it cannot become the start of the next command's answer. Its end
// is found by the same rules (final result or one second of quiet); a device
// still sending after this long is streaming, and what it sends later
// belongs to no answer.
constexpr int64_t kDrainLimitMs = 3000;

// True when the tail of `answer` holds CR LF "OK" or CR LF "ERROR".
bool AnswerHasFinalResult(const std::string& answer);

// Collects the answer on `port`. timeout in ms; with 0 an idle line returns
// at once (used to drain the port). An answer longer than kReceiveMaxChars
// is cut there (the bytes up to the cap are kept). Pumps messages between
// reads, so handlers may run nested.
std::string ReceiveAnswer(SerialLink& link, int port, int timeout_ms);

}  // namespace commx
