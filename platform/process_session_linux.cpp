#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>

#include "platform/process.h"

namespace platform::process {
namespace {

// Environments are seldom above a few kilobytes; the kernel caps argv and
// envp together at a quarter of the stack limit.
constexpr size_t kMostEnvironBytes = 1 << 20;

std::string ReadProcFile(int32_t pid, const char* name, size_t limit) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string data;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() >= limit) break;
  }
  close(fd);
  return data;
}

// Real and effective user ids both ours (from the "Uid:" line of status).
bool RunsAsUs(int32_t pid) {
  std::istringstream status(ReadProcFile(pid, "status", 16384));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    std::istringstream ids(line.substr(4));
    long real = -1, effective = -1;
    ids >> real >> effective;
    return real == static_cast<long>(getuid()) && effective == static_cast<long>(getuid());
  }
  return false;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Through syscall(2): the C library's declarations of these lack C linkage
// in some versions.
int PidfdOpen(int32_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
bool PidfdKill(int fd) { return syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0; }

bool InSession(int32_t pid, const SessionPlace& ours) {
  // We are the session's measure, whatever we started with.
  if (pid == getpid()) return true;
  if (!RunsAsUs(pid)) return false;
  // Read by the same user or root only: the file is empty (or unreadable)
  // for any other process, which then never counts as ours.
  const std::string environ_block = ReadProcFile(pid, "environ", kMostEnvironBytes);
  if (environ_block.empty()) return false;
  return SameSessionPlace(ours, SessionPlaceOf(environ_block));
}

}  // namespace

SessionPlace OwnSessionPlace() {
  return SessionPlace{EnvOrEmpty("FERNLINK_HOME"), EnvOrEmpty("XDG_RUNTIME_DIR")};
}

SessionPlace SessionPlaceOf(const std::string& environ_block) {
  SessionPlace place;
  size_t start = 0;
  while (start < environ_block.size()) {
    size_t end = environ_block.find('\0', start);
    if (end == std::string::npos) end = environ_block.size();
    const std::string_view entry(environ_block.data() + start, end - start);
    for (auto [prefix, field] :
         {std::pair{std::string_view("FERNLINK_HOME="), &place.fernlink_home},
          std::pair{std::string_view("XDG_RUNTIME_DIR="), &place.xdg_runtime_dir}}) {
      if (entry.substr(0, prefix.size()) == prefix) *field = entry.substr(prefix.size());
    }
    start = end + 1;
  }
  return place;
}

bool SameSessionPlace(const SessionPlace& a, const SessionPlace& b) {
  const std::string home_a = WithoutTrailingSlashes(a.fernlink_home);
  const std::string home_b = WithoutTrailingSlashes(b.fernlink_home);
  if (!home_a.empty() || !home_b.empty()) return home_a == home_b;
  return WithoutTrailingSlashes(a.xdg_runtime_dir) == WithoutTrailingSlashes(b.xdg_runtime_dir);
}

std::vector<ProcessInfo> ListSessionProcesses(bool with_threads) {
  const SessionPlace ours = OwnSessionPlace();
  std::vector<ProcessInfo> list = ListProcesses(with_threads);
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const ProcessInfo& p) { return !InSession(p.pid, ours); }),
             list.end());
  return list;
}

bool IsSessionProcess(int32_t pid) {
  return pid > 0 && IsAlive(pid) && !ProcessPath(pid).empty() && InSession(pid, OwnSessionPlace());
}

bool TerminateSessionProcess(int32_t pid, uint64_t start_time) {
  if (pid <= 0) {
    errno = EINVAL;
    return false;
  }
  // From here on the descriptor names this very process, even if it ends
  // and its pid is given to another one while we look at it.
  const int fd = PidfdOpen(pid);
  if (fd < 0) return false;
  bool ok = IsSessionProcess(pid) && (start_time == 0 || StartTime(pid) == start_time);
  if (!ok) {
    errno = EPERM;
  } else {
    ok = PidfdKill(fd);
  }
  const int err = errno;
  close(fd);
  errno = err;
  return ok;
}

}  // namespace platform::process
