// What a device sends outside the answer to a command: unsolicited result
// codes (RING, +CMTI: ...) and answers that came after their command's
// receive had ended. None of it may become part of the next command's
// answer, or every later command gets the answer of the one before.
//
// The port object routes its transfers through one StrayInput: before a
// command is written, whatever the device sent since the last answer is
// read and kept apart (written to the log: the message catalogue has no
// message that carries unsolicited text to a client); the receive that
// follows keeps apart what came before the command's echo. When the last
// client command's receive ended without a final result, its answer is
// still owed: the next client command waits for it (up to kLateAnswerMs)
// before it is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commserver/serial_link.h"

namespace commx {

// How long after its receive gave up a command's answer is still awaited
// before the next client command is written.
constexpr int64_t kLateAnswerMs = 5000;
// Most characters read and kept apart before one command (a device that
// streams without end is cut off there).
constexpr size_t kStrayMaxChars = 16384;

// Splits the answer to `sent` at the command's echo: what came before the
// echo goes to *stray and the rest (from the echo on) is returned. Without
// an echo (or with the echo at the start) the answer is returned whole.
std::string SplitAtEcho(const std::string& answer, const std::string& sent, std::string* stray);

// Takes the unsolicited result codes out of the answer to `sent`: lines
// such as RING or "+CMTI: ..." that arrived in the middle of the answer, each
// with the line breaks that framed it, go to *stray. A line that carries the
// command's own name ("+CREG: 0,1" to AT+CREG?) is its answer and stays.
std::string TakeOutUnsolicited(const std::string& answer, const std::string& sent,
                               std::string* stray);

// The log lines for bytes kept apart: "unsolicited: <line>" for a line that
// is an unsolicited result code, "late answer, given to no command: <line>"
// for any other; control bytes shown as "?".
std::vector<std::string> DescribeStray(const std::string& bytes);

class StrayInput {
 public:
  using Log = std::function<void(const std::string&)>;
  // `unsolicited` (may be empty) gets each unsolicited result code kept
  // apart, one line without its line breaks.
  explicit StrayInput(Log log, Log unsolicited = {})
      : log_(std::move(log)), unsolicited_(std::move(unsolicited)) {}

  // Right before `command` is written: reads what waits on the port (without
  // waiting for more) and keeps it apart; remembers the command for the
  // receive of its answer.
  void BeforeSend(SerialLink& link, int port, const std::string& command);
  // The answer to the command written last (see ReceiveAnswer); bytes ahead
  // of its echo are kept apart. Without a command written since the last
  // receive, a plain receive.
  std::string Receive(SerialLink& link, int port, int timeout_ms);

  // While the port is idle: reads what waits on it (without waiting for
  // more) and keeps it apart, so that a RING reaches the clients when it
  // comes, not at the next command. Does nothing while a command's answer
  // is due (written, or owed). A line that has not ended yet waits for the
  // rest.
  void ReadIdle(SerialLink& link, int port);

  // A client's receive got `answer`. When the receive was that of a command
  // and the answer has no final result, the phone still owes it, and
  // AwaitOwedAnswer waits for it.
  void NoteClientAnswer(const std::string& answer);
  // Before a client's command: when an answer is owed, reads until it has
  // ended (final result, or a second of quiet after it began) or until
  // kLateAnswerMs after its receive gave up, and keeps it apart. Pumps.
  void AwaitOwedAnswer(SerialLink& link, int port);
  bool answer_owed() const { return owed_until_ != 0; }

 private:
  void KeepApart(const std::string& bytes);

  Log log_;
  Log unsolicited_;
  std::string partial_;  // the start of a line ReadIdle read
  std::string sent_;
  bool received_for_command_ = false;  // the last Receive followed a command
  int64_t owed_until_ = 0;             // tick count; 0 = nothing owed
};

}  // namespace commx
