// A flphonesim child process for tests and benchmarks: started with the
// given arguments, ready once it printed its READY line, stopped with
// SIGTERM (so that it removes its registry entries) on destruction.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace phonesim {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Runs `program` (the flphonesim binary) with `args` and waits up to
  // `timeout_ms` for its READY line. false + message on failure.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string* error,
             int timeout_ms = 10000);
  // Start in two halves, so that several simulators can start at once:
  // Launch runs the program, WaitReady waits for its READY line.
  bool Launch(const std::string& program, const std::vector<std::string>& args, std::string* error);
  bool WaitReady(std::string* error, int timeout_ms = 10000);
  // SIGTERM and wait; returns the exit status (-1 when not running).
  int Stop();
  // Closes the pseudo-terminal's master at once (SIGKILL): the phone vanishes.
  void Kill();

  int com() const { return com_; }
  const std::string& path() const { return path_; }
  const std::string& device_name() const { return device_name_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string program_;
  int com_ = 0;
  std::string path_;
  std::string device_name_;
};

}  // namespace phonesim
