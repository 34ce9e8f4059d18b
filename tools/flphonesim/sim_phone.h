// The AT command engine of one simulated phone. Pure: bytes in, bytes out,
// no device and no clock. The port runner feeds it what the pseudo-terminal
// received together with the baud rate the port is set to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/flphonesim/profiles.h"

namespace phonesim {

class SimPhone {
 public:
  // answer_limit < 0 keeps the profile's limit.
  explicit SimPhone(const Profile& profile, int answer_limit = -1);

  // Bytes received while the port runs at `baud`. `echo` gets what goes back
  // at once (the echo of typed characters), `replies` one entry per completed
  // command line (answers, sent after the reply delay) and one for each
  // unsolicited line that follows an answer. `delays` (when given) gets, for
  // each entry of `replies`, how much longer than the reply delay the phone
  // takes before it sends it, counted from now (a phone answers in order: an
  // answer never goes before the one ahead of it). `on_its_own` (when given)
  // marks the unsolicited lines: they come when they come, and hold up no
  // later answer.
  void Receive(std::string_view bytes, uint32_t baud, std::string* echo,
               std::vector<std::string>* replies, std::vector<int>* delays = nullptr,
               std::vector<bool>* on_its_own = nullptr);

  bool AnswersAt(uint32_t baud) const;
  // Every completed command line: its text, the rate, whether it was answered.
  std::function<void(const std::string& line, uint32_t baud, bool answered)> on_command;

  bool echo() const { return echo_; }
  int extended_errors() const { return cmee_; }
  bool keypad_locked() const { return keypad_locked_; }
  void set_keypad_locked(bool locked) { keypad_locked_ = locked; }
  const Profile& profile() const { return profile_; }

 private:
  struct Result {
    std::vector<std::string> lines;
    std::string final_code = "OK";
  };
  std::string Answer(const std::string& line);
  bool RunBasic(const std::string& body, Result* r);
  bool RunInfo(const std::string& arg, Result* r);
  bool RunExtended(const std::string& part, Result* r);
  bool RunKeypad(const std::string& upper, const std::string& part, Result* r, bool* handled);
  bool Fail(Result* r, int cme_code);
  std::string Frame(const Result& r) const;
  // Notes a matched reply's timing for the answer being built.
  void Took(const Reply& reply);
  void Reset();

  const Profile& profile_;
  int answer_limit_;
  int answered_ = 0;
  std::string line_;
  bool line_garbled_ = false;
  bool echo_ = true;
  int cmee_ = 0;
  std::string charset_;
  bool keypad_locked_ = false;
  int answer_delay_ms_ = 0;  // of the answer being built
  std::string unsolicited_;  // sent after it
  int unsolicited_ms_ = 0;
};

// Text of a +CME ERROR code in verbose mode.
std::string CmeErrorText(int code);

}  // namespace phonesim
