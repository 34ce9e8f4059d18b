// The serial-port behaviour one program sees on its bridge: what it writes
// is cut into command lines, each line becomes one request to the phone (or
// is answered here, see at_commands.h), and the answers come back with the
// framing this program asked for (its own echo, verbose or numeric result
// codes, quiet mode), in the order of its lines.
//
// Bytes in (Feed), commands out (TakeCommand / CommandAnswered), bytes back
// (output()). Pure: no I/O, no clock; one instance per program session
// (Reset when the next program opens the bridge).
//
// Input rules, as a phone's command line buffer:
//   - a line ends at CR; LF is ignored (programs that end lines with CR LF);
//   - backspace (BS or DEL) takes back the last character;
//   - ESC throws the line typed so far away, without an answer;
//   - "A/" repeats the last line at once, as on a modem;
//   - "+++" at the start of a line is answered ERROR at once: there is no
//     data mode to escape from, and the phone must never see it;
//   - a line with a byte outside printable ASCII (TAB allowed), a line that
//     does not start with "AT", and a line longer than kMaxLineChars are
//     answered ERROR and never reach the phone; an empty line is ignored.
// Bounds: at most kMaxWaitingLines lines wait for the phone (later lines are
// dropped until one is answered), and at most kMaxPendingOutput bytes wait
// for the program to read them: beyond that the oldest whole answers are
// dropped (the newest is always kept whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commctrl/bridge/at_commands.h"
#include "commctrl/bridge/output_queue.h"
#include "commctrl/comm_port_client.h"

namespace bridge {

// The longest command line, carriage return excluded: what one request to
// the comm server may carry.
constexpr size_t kMaxLineChars = commctrl::kMaxCommandChars - 1;
// Lines that may wait for the phone at once.
constexpr size_t kMaxWaitingLines = 16;

// The program's own settings of the port.
struct ProgramSettings {
  bool echo = true;
  bool verbose = true;
  bool quiet = false;
  bool operator==(const ProgramSettings&) const = default;
};

// Frames a phone's answer (its echo already taken off) for a program: as it
// came in verbose mode, as numeric result codes ("0\r" for OK) with bare
// information lines otherwise; without the final result in quiet mode.
std::string FrameAnswer(std::string_view answer, const ProgramSettings& settings);
// A final result this side gives ("OK", "ERROR"), framed as FrameAnswer does.
std::string FrameResult(std::string_view result, const ProgramSettings& settings);
// `answer` without the phone's echo of `sent` (command with its CR).
std::string WithoutEcho(std::string_view answer, std::string_view sent);

class LineDiscipline {
 public:
  LineDiscipline();

  // Bytes the program wrote.
  void Feed(std::string_view bytes);
  // The next line for the phone (without CR), when one is due and none is
  // out: the caller sends it and reports with CommandAnswered.
  std::optional<std::string> TakeCommand();
  // The phone's answer to the line taken last (bytes as the comm server
  // delivered them, the phone's echo included or not), or nullopt when it
  // could not be had (the program gets ERROR).
  void CommandAnswered(const std::optional<std::string>& answer);
  // A line the phone sent on its own (RING, +CMTI: ...): shown framed as a
  // result code (not in quiet mode), after the answer to a line that is out.
  void Unsolicited(const std::string& line);
  // Lines that wait or are out.
  bool busy() const { return out_ || !waiting_.empty(); }

  // A new program: settings, partial line and everything pending are
  // forgotten.
  void Reset();

  OutputQueue& output() { return output_; }
  const ProgramSettings& settings() const { return settings_; }
  // Lines thrown away because kMaxWaitingLines were waiting.
  uint64_t dropped_lines() const { return dropped_lines_; }

 private:
  // A completed line: what to do with it once the lines before it are done.
  struct Waiting {
    std::string echo;  // what the program typed, shown when its echo is on
    enum class Kind { kPhone, kLocal, kError, kLocalOk } kind = Kind::kError;
    std::string phone_line;  // kPhone
    ParsedLine parsed;       // its local commands (kPhone, kLocalOk)
  };

  void EndLine();
  void Queue(Waiting w);
  // Runs waiting lines from the head until one must go to the phone.
  void RunLocal();
  void ApplyLocal(const ParsedLine& parsed);
  void Emit(std::string bytes);

  ProgramSettings settings_;
  std::string line_;
  bool garbled_ = false;
  bool too_long_ = false;
  bool echo_live_ = false;  // the line is echoed as it is typed
  std::string last_line_;
  std::deque<Waiting> waiting_;
  std::optional<Waiting> out_;  // taken by the caller, answer due
  OutputQueue output_;
  std::vector<std::string> held_;  // unsolicited lines while a line is out
  uint64_t dropped_lines_ = 0;
};

}  // namespace bridge
