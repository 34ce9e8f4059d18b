// The simulated phones: what each one answers, on which port kind and at
// which baud rates. Framing follows captures of real phones (echo of the
// command line, CR LF around every answer line, a blank line before the
// final result).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace phonesim {

// Port kinds, with the numbers the port discovery uses.
enum class Kind { kSerial = 1, kIrda = 2, kUsb = 4, kBluetooth = 8 };
std::string KindName(Kind kind);  // "serial", "irda", "usb", "bluetooth"
bool ParseKind(std::string_view text, Kind* kind);

enum class Behaviour {
  kPhone,    // answers AT commands
  kSilent,   // never answers
  kGarbage,  // streams random bytes, never answers
};

enum class Framing {
  kCrLf,    // "\r\n" before and after each line: V.250 verbose results
  kBareLf,  // a bare "\n" opens each line (some Samsung phones)
};

// A fixed answer: the command as typed (upper case), its information lines,
// or an error; how long the phone takes over it; and a line it sends on its
// own some time after the answer (an unsolicited result code), if any.
struct Reply {
  std::string command;
  std::vector<std::string> lines;
  bool error = false;
  int delay_ms = 0;
  std::string unsolicited;
  int unsolicited_ms = 0;  // after the answer
};

struct Profile {
  std::string name;
  std::string description;
  Kind kind = Kind::kUsb;
  std::vector<uint32_t> rates;  // baud rates at which it answers
  Behaviour behaviour = Behaviour::kPhone;
  Framing framing = Framing::kCrLf;
  int answer_limit = 0;                // stops answering after this many commands (0: never)
  bool extended_errors = true;         // knows AT+CMEE
  bool se_keypad = false;              // Sony Ericsson keypad and application commands
  std::vector<std::string> charsets;   // AT+CSCS choices, first = default
  std::vector<std::string> ekey_keys;  // AT*EKEY=? list
  std::vector<std::string> seapp_mimes;
  // Answers AT+TAG=<text> with "+TAG: <text>": a command whose answer only
  // its own sender can expect, for tests of many clients on one phone.
  bool tag_command = false;
  std::vector<Reply> replies;
};

const std::vector<Profile>& AllProfiles();
const Profile* FindProfile(std::string_view name);

}  // namespace phonesim
