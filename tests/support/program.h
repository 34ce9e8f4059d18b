// A program run by a test: started with an argument vector (no shell),
// its standard output and error captured, waited for with a deadline of
// real time, and killed when the test is done with it.
//
// Started programs run on real time whatever clock the test uses, so every
// wait here is for an explicit event (a line of output, the end of the
// process) with a generous deadline, never a fixed sleep.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fltest {

// Deadline for waits on other processes: long enough for a loaded CI
// machine; a wait that succeeds returns as soon as its event happens.
constexpr int64_t kProcessDeadlineMs = 30000;

class Program {
 public:
  Program() = default;
  // Kills the program (SIGKILL) if it still runs and reaps it. Children it
  // left running keep running; their writes to the captured streams fail
  // from here on.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs argv[0] with the arguments argv[1..]. False with the reason in
  // *error when it could not be started (a missing file shows as exit 127).
  bool Start(const std::vector<std::string>& argv, std::string* error = nullptr);
  // Runs `body` in a forked copy of this process; its return value is the
  // exit code. The child never returns into the test.
  bool Fork(const std::function<int()>& body, std::string* error = nullptr);

  // Collects output until `text` has appeared on standard output or the
  // deadline passed; true when it appeared.
  bool WaitForOutput(const std::string& text, int64_t deadline_ms = kProcessDeadlineMs);
  // Collects output until the program ended (true) or the deadline passed.
  bool Wait(int64_t deadline_ms = kProcessDeadlineMs);
  // SIGKILL (or `signal`) and reap; no effect once the program has ended.
  void Kill(int signal = SIGKILL);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit code once the program ended; -1 while it runs or when a
  // signal ended it.
  int exit_code() const { return exit_code_; }
  // The signal that ended the program, 0 when none did.
  int term_signal() const { return term_signal_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool Launch(const std::function<void()>& child, std::string* error);
  // One round of waiting: reads what arrived and notices the end of the
  // process. False once `deadline` (monotonic ms) passed.
  bool Step(int64_t deadline);
  void Reaped(int status);
  void CloseFds();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int exit_code_ = -1;
  int term_signal_ = 0;
  std::string out_;
  std::string err_;
};

struct ProgramResult {
  bool started = false;
  bool finished = false;  // ended before the deadline
  int exit_code = -1;     // -1 when a signal ended it or it did not finish
  std::string out;
  std::string err;
};

// Runs a program to its end (killed at the deadline) and returns what it did.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         int64_t deadline_ms = kProcessDeadlineMs);

// Milliseconds on the system's monotonic clock, whatever clock the process
// loop uses.
int64_t RealMs();

// Checks `done` every 10 ms until it is true or `deadline_ms` of real time
// passed; for state another process changes (a file, a registry value).
bool WaitFor(const std::function<bool()>& done, int64_t deadline_ms = kProcessDeadlineMs);

}  // namespace fltest
