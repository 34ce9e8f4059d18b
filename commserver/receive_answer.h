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

// True when the last line of `answer`, ended by a line break, is a final
// result code: OK, ERROR, +CME ERROR: ..., +CMS ERROR: ..., NO CARRIER,
// BUSY, NO ANSWER or NO DIALTONE. Whether a phone has finished answering,
// also when its error is one the receive waits a second of quiet for.
bool EndsWithFinalResult(const std::string& answer);

// True when `answer` is not empty and holds nothing but the echo of `sent`
// (or its start), line breaks aside: the phone has repeated the command but
// not answered it yet.
bool OnlyEchoOf(const std::string& answer, const std::string& sent);

// Collects the answer on `port`. timeout in ms; with 0 an idle line returns
// at once (used to drain the port). An answer longer than kReceiveMaxChars
// is cut there (the bytes up to the cap are kept). Pumps messages between
// reads, so handlers may run nested.
//
// `sent` is the command whose answer this is ("" when unknown). Its echo is
// not an answer: while nothing else has come, the receive waits for the
// time-out rather than for one second of quiet after the echo, so that a
// phone that echoes at once and answers a little later is still heard.
std::string ReceiveAnswer(SerialLink& link, int port, int timeout_ms, const std::string& sent = "");

}  // namespace commx
