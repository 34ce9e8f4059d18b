#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace fltest {
namespace {

// A descriptor that becomes readable when the process ends, so that a wait
// needs no polling; -1 where the kernel has none (the wait then looks every
// 10 ms).
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

// Appends what `fd` holds now; false at end of file or on an error.
bool Drain(int fd, std::string* to) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      to->append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

int64_t RealMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool WaitFor(const std::function<bool()>& done, int64_t deadline_ms) {
  const int64_t deadline = RealMs() + deadline_ms;
  for (;;) {
    if (done()) return true;
    if (RealMs() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Program::~Program() {
  Kill();
  CloseFds();
}

bool Program::Start(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    if (error != nullptr) *error = "no program given";
    return false;
  }
  // Built before the fork: the child only calls what is safe after one.
  std::vector<std::string> text = argv;
  std::vector<char*> args;
  args.reserve(text.size() + 1);
  for (std::string& a : text) args.push_back(a.data());
  args.push_back(nullptr);
  return Launch(
      [&] {
        execv(args[0], args.data());
        _exit(127);
      },
      error);
}

bool Program::Fork(const std::function<int()>& body, std::string* error) {
  return Launch([&] { _exit(body()); }, error);
}

bool Program::Launch(const std::function<void()>& child, std::string* error) {
  Kill();
  CloseFds();
  out_.clear();
  err_.clear();
  exit_code_ = -1;
  term_signal_ = 0;
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    if (error != nullptr) *error = std::string("fork: ") + strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    child();
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  pidfd_ = OpenPidFd(pid);
  return true;
}

bool Program::Step(int64_t deadline) {
  const int64_t left = deadline - RealMs();
  if (left <= 0) return false;
  pollfd fds[3];
  nfds_t n = 0;
  for (int fd : {out_fd_, err_fd_, pidfd_}) {
    if (fd >= 0) fds[n++] = pollfd{fd, POLLIN, 0};
  }
  // Without a process descriptor the end shows only through waitpid: look
  // again every 10 ms.
  const int64_t slice = pidfd_ >= 0 ? left : std::min<int64_t>(left, 10);
  if (poll(fds, n, static_cast<int>(slice)) < 0 && errno != EINTR) return false;
  if (out_fd_ >= 0 && !Drain(out_fd_, &out_)) {
    close(out_fd_);
    out_fd_ = -1;
  }
  if (err_fd_ >= 0 && !Drain(err_fd_, &err_)) {
    close(err_fd_);
    err_fd_ = -1;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) Reaped(status);
  return true;
}

void Program::Reaped(int status) {
  pid_ = -1;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  // What the program wrote before it ended is in the pipes already. A child
  // it left running may hold them open: take what is there, not wait for
  // their end. The pipes stay open while this object lives, so that such a
  // child's writes do not fail meanwhile.
  if (out_fd_ >= 0) Drain(out_fd_, &out_);
  if (err_fd_ >= 0) Drain(err_fd_, &err_);
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

void Program::CloseFds() {
  for (int* fd : {&out_fd_, &err_fd_, &pidfd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

bool Program::WaitForOutput(const std::string& text, int64_t deadline_ms) {
  const int64_t deadline = RealMs() + deadline_ms;
  while (out_.find(text) == std::string::npos) {
    if (pid_ <= 0 || !Step(deadline)) return out_.find(text) != std::string::npos;
  }
  return true;
}

bool Program::Wait(int64_t deadline_ms) {
  const int64_t deadline = RealMs() + deadline_ms;
  while (pid_ > 0) {
    if (!Step(deadline)) return false;
  }
  return true;
}

void Program::Kill(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  if (signal != SIGKILL && Wait()) return;
  kill(pid_, SIGKILL);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  Reaped(status);
}

ProgramResult RunProgram(const std::vector<std::string>& argv, int64_t deadline_ms) {
  ProgramResult r;
  Program p;
  std::string error;
  r.started = p.Start(argv, &error);
  if (!r.started) {
    r.err = error;
    return r;
  }
  r.finished = p.Wait(deadline_ms);
  p.Kill();
  r.exit_code = r.finished ? p.exit_code() : -1;
  r.out = p.out();
  r.err = p.err();
  return r;
}

}  // namespace fltest
