// What a bridge does with one AT command line a program wrote: which of its
// commands go to the phone, which the bridge answers itself for that program
// alone, and which it refuses.
//
// The phone's port is shared, so nothing a program sends may change the port
// for the others or take the phone out of command mode:
//   handled here, for this program only (answered OK, never sent):
//     E (echo), V (verbose results), Q (quiet), Z and &F (reset this
//     program's echo, verbose and quiet settings), +IPR=<rate> (the comm
//     server owns the port's rate), S3=, S4=, S5= (line end and editing
//     characters stay those of the phone);
//   refused with ERROR (the whole line, nothing sent):
//     D for a data call (a dial string that does not end in ';'; a voice
//     call "ATD<number>;" goes to the phone), O (back to data mode),
//     +CMUX= (multiplexer), +CPROT=<n> and *EOBEX (OBEX mode), and "+++"
//     (the escape from data mode; see LineDiscipline);
//   everything else goes to the phone, in the order written.
// Pure: no I/O.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

enum class CommandClass {
  kPhone,    // goes to the phone
  kLocal,    // answered by the bridge for this program
  kRefused,  // answered ERROR; the line is not sent
};

// One effect of a locally handled command on the program's settings.
enum class LocalEffect { kNone, kEcho, kVerbose, kQuiet, kReset };

struct AtCommand {
  std::string text;  // as written: "E0", "+CMEE=1", "D123;"
  bool extended = false;
  CommandClass kind = CommandClass::kPhone;
  LocalEffect effect = LocalEffect::kNone;
  bool on = false;  // the value of E, V, Q: true for 1
};

struct ParsedLine {
  bool is_at = false;  // starts with "AT" (any case)
  std::vector<AtCommand> commands;
  // Any command refused: the line as a whole is.
  bool refused() const;
  // The line to send to the phone: "AT" and the commands that go there,
  // extended ones separated by ';'; empty when none does.
  std::string PhoneLine() const;
};

// Parses a line of printable characters without its carriage return.
ParsedLine ParseAtLine(std::string_view line);

}  // namespace bridge
