// Conversions between what a user types and reads and what travels to the
// phone, and the words flcomm uses for the protocol's result codes.
//
// The comm server passes the port's bytes one character per byte (code
// 0-255). A command typed on a terminal arrives as bytes, so each byte
// becomes one character and reaches the phone unchanged; an answer's
// characters become the phone's bytes again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace commctrl {

// Each byte as the character of the same code.
std::u16string CommandFromBytes(std::string_view bytes);
// Each character up to 255 as that byte; others (which no serial port
// delivers) as UTF-8.
std::string BytesFromAnswer(std::u16string_view answer);
// The answer's lines for a reader: CR LF, LF CR and lone CR or LF end a
// line, empty lines are left out, every line ends with "\n".
std::string AnswerLines(std::string_view answer);
// A line of a device's text made safe for a terminal: control bytes, DEL,
// bytes that are not UTF-8 and the C1 controls (U+0080-U+009F, which some
// terminals obey) become "\xNN"; a backslash becomes "\\". UTF-8 text
// stays as it is. A phone's answer must not retitle or clear a terminal.
std::string VisibleText(std::string_view bytes);
// AnswerLines with every line made visible.
std::string VisibleAnswerLines(std::string_view answer);

// How a phone's answer to a command ended, for a user.
enum class AnswerKind {
  kNone,        // nothing came
  kEchoOnly,    // the phone repeated the command and said nothing more
  kComplete,    // its last line is a final result code (OK, ERROR, ...)
  kIncomplete,  // something came, but no final result code ended it
};
// `command` is the command as sent (its carriage return may be there).
AnswerKind ClassifyAnswer(std::string_view answer, std::string_view command);
// The first line of the answer's lines, when it is the echo of `command`.
bool StartsWithEcho(std::string_view answer, std::string_view command);

// An AT command as typed, with the carriage return a phone expects at its
// end (added unless the text already ends with one).
std::string WithCarriageReturn(std::string_view command);

// "COM5", "com5" or "5" -> 5; nullopt for anything else or a number
// outside 1-65535.
std::optional<int32_t> ParsePortName(std::string_view text);
// A positive number of seconds ("30", "2.5") -> milliseconds.
std::optional<int64_t> ParseSeconds(std::string_view text);

// What the client library's kErrServerEnded and kErrPeerWindowClosed
// (message_inbox.h) say.
constexpr const char* kServerEndedText = "the comm server ended unexpectedly";
constexpr const char* kPortWindowClosedText = "the comm server closed the port's window";

// What an open result (1378) means for a user, with what to check.
std::string OpenResultText(int32_t result, const std::string& port_name);
// What a send (1384) or receive (1387) result means.
std::string TransferResultText(int32_t result);

}  // namespace commctrl
