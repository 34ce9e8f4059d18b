// One simulated phone on a pseudo-terminal, registered as a COM port.
//
// Runs on the caller's thread: Run() loops until Stop() or a signal; tests
// that keep the phone in their own process call Service() whenever they wait.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "platform/pty.h"
#include "tools/flphonesim/profiles.h"
#include "tools/flphonesim/registration.h"
#include "tools/flphonesim/sim_phone.h"

namespace phonesim {

struct SimOptions {
  std::string profile = "k800i";
  int com = 0;  // 0: lowest free number
  bool kind_given = false;
  Kind kind = Kind::kUsb;      // overrides the profile's kind when kind_given
  int delay_ms = 0;            // before each answer
  int answers = -1;            // flaky: commands answered before it goes quiet (-1: profile's)
  bool keypad_locked = false;  // k800i: keypad lock on at start
  std::string transcript;      // file that records every command line
  bool register_port = true;   // false: pseudo-terminal only (tests)
};

class SimPort {
 public:
  SimPort() = default;
  ~SimPort();
  SimPort(const SimPort&) = delete;
  SimPort& operator=(const SimPort&) = delete;

  // Creates the pseudo-terminal and registers it. false + message on failure.
  bool Start(const SimOptions& options, std::string* error);
  // Unregisters and closes; also done by the destructor.
  void Stop();

  // Handles what waits on the pseudo-terminal and what is due, waiting up to
  // `wait_ms` for something to happen.
  void Service(int wait_ms);
  // Services until `stop_fd` becomes readable (a signal's self-pipe) or the
  // pseudo-terminal fails. Returns 0, or 1 on failure.
  int Run(int stop_fd);

  int com() const { return reg_.com; }
  const std::string& path() const { return pty_.slave_path; }
  const std::string& device_name() const { return reg_.device_name; }
  const Profile& profile() const { return *profile_; }
  SimPhone& phone() { return *phone_; }
  // "READY COM5 /dev/pts/7 \Device\USBSER000"
  std::string ReadyLine() const;

 private:
  struct Pending {
    int64_t due_ms;
    std::string bytes;
  };
  void OnReadable();
  void Flush();
  void Transcript(const std::string& line, uint32_t baud, bool answered);
  int NextWaitMs(int wait_ms) const;

  SimOptions options_;
  const Profile* profile_ = nullptr;
  std::unique_ptr<SimPhone> phone_;
  platform::Pty pty_;
  PortRegistration reg_;
  std::string out_;                 // bytes waiting for room in the pty
  std::vector<Pending> pending_;    // delayed answers and unsolicited lines, by time due
  int64_t last_answer_due_ms_ = 0;  // answers go in order
  FILE* transcript_ = nullptr;
  std::mt19937 random_{20061};
  int64_t next_garbage_ms_ = 0;
  uint32_t last_baud_ = 0;
};

int64_t MonotonicMs();

}  // namespace phonesim
