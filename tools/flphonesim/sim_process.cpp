/*
 * Runs the simulator as a child process whose standard output is a pipe back to the parent. Launch
 * forks and execs the program with that pipe as stdout. WaitReady reads until the first newline
 * and parses "READY COMn path device" into com_, path_ and device_name_. Stop and Kill end the
 * child and close the pipe, and every WaitReady failure calls Stop so the object is left not
 * running.
 */
#include "tools/flphonesim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/com_name.h"
#include "tools/flphonesim/sim_port.h"

namespace phonesim {

SimProcess::~SimProcess() { Stop(); }

bool SimProcess::Start(const std::string& program, const std::vector<std::string>& args,
                       std::string* error, int timeout_ms) {
  // WaitReady runs only when Launch succeeded.
  return Launch(program, args, error) && WaitReady(error, timeout_ms);
}

bool SimProcess::Launch(const std::string& program, const std::vector<std::string>& args,
                        std::string* error) {
  Stop();
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd program; the copy that dup2 makes does not
  // carry the flag, so only stdout survives into the child program.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  std::vector<std::string> argv_text = {program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // argv is built before the fork so the child only has to call dup2, execv and _exit. argv_text
  // is not resized afterwards, so its data pointers stay valid.
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    // The exit status 127 marks a failed exec; the parent then sees end of file in WaitReady.
    _exit(127);
  }
  // The parent closes its write end so that a read returns end of file once the child has exited.
  close(fds[1]);
  pid_ = pid;
  out_fd_ = fds[0];
  program_ = program;
  return true;
}

bool SimProcess::WaitReady(std::string* error, int timeout_ms) {
  if (pid_ <= 0) {
    *error = "the simulator was not launched";
    return false;
  }
  const std::string& program = program_;
  std::string text;
  // The deadline is fixed once, so timeout_ms bounds all the reads together, not each read.
  const int64_t deadline = MonotonicMs() + timeout_ms;
  while (text.find('\n') == std::string::npos) {
    const int64_t left = deadline - MonotonicMs();
    pollfd p{out_fd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
      *error = "no READY line from " + program + " within " + std::to_string(timeout_ms) + " ms";
      Stop();
      return false;
    }
    char buf[256];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      *error = program + " ended before it was ready";
      Stop();
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  // Only the first line is parsed; anything after the first newline is ignored.
  std::istringstream line(text.substr(0, text.find('\n')));
  std::string ready, com;
  line >> ready >> com >> path_ >> device_name_;
  const std::optional<int32_t> number = platform::ParseComName(com);
  if (ready != "READY" || !number) {
    *error = "unexpected first line from " + program + ": " + text;
    Stop();
    return false;
  }
  com_ = *number;
  return true;
}

int SimProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
  // A child ended by a signal yields -1, because the status is read only for a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SimProcess::Kill() {
  if (pid_ <= 0) return;
  // SIGKILL gives the child no chance to run its own cleanup; waitpid only reaps it.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

}  // namespace phonesim
