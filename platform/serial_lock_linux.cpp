// Lock files of the lock folder. Taking over a stale lock is not atomic
// between two programs that both find the same dead owner; the device's
// flock (SerialPort::Open) still keeps two of our own processes apart.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"
#include "platform/serial_lock.h"

namespace platform::serial {
namespace {

constexpr char kDefaultLockFolder[] = "/var/lock";
// A lock that names no process may be one another program is still
// writing (not every program links its lock into place).
constexpr time_t kUnwrittenLockGraceSeconds = 5;
// Rounds of "exists - stale - removed - link again" before giving up.
constexpr int kTakeOverRounds = 3;

std::string ErrnoText(int err) { return std::strerror(err); }

struct Holder {
  bool missing = false;  // gone by the time we looked
  int pid = 0;
  bool in_use = false;
};

// A zombie has ended: a killed holder that its parent has not reaped yet
// no longer holds the port.
bool ProcessLives(int pid) { return process::IsAlive(pid); }

Holder ReadHolder(const std::string& lock) {
  Holder h;
  const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    h.missing = errno == ENOENT;
    // A lock we cannot read is somebody's: leave it alone.
    h.in_use = !h.missing;
    return h;
  }
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  struct stat st {};
  const bool have_stat = fstat(fd, &st) == 0;
  ::close(fd);
  h.pid = n > 0 ? ParseLockPid(std::string_view(buf, static_cast<size_t>(n))) : 0;
  if (h.pid > 0) {
    h.in_use = h.pid == getpid() || ProcessLives(h.pid);
  } else {
    h.in_use = have_stat && time(nullptr) - st.st_mtime < kUnwrittenLockGraceSeconds;
  }
  return h;
}

// A temporary file in the lock folder holding our lock's content, "" when
// the folder does not take one (errno tells why).
std::string WriteTemporaryLock(const std::string& folder) {
  std::string tmp = folder + "/LTMP.XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return "";
  const std::string content = LockFileContent(getpid());
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int err = w < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      errno = err;
      return "";
    }
    done += static_cast<size_t>(w);
  }
  // Other users' programs read our lock to see who holds the port.
  fchmod(fd, 0644);
  if (::close(fd) != 0 && errno != EINTR) {
    const int err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return "";
  }
  return tmp;
}

std::string BusyNote(const Holder& holder, const std::string& lock) {
  const std::string who =
      holder.pid > 0 ? "process " + std::to_string(holder.pid) : std::string("another program");
  return "The port is locked by " + who + " (lock file " + lock +
         "); end that program or wait until it releases the port";
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

}  // namespace

std::string LockFolder() {
  const char* dir = std::getenv("FL_LOCK_DIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string(kDefaultLockFolder);
}

std::string LockFileName(std::string_view device_path) {
  const size_t slash = device_path.rfind('/');
  const std::string_view base =
      slash == std::string_view::npos ? device_path : device_path.substr(slash + 1);
  return "LCK.." + std::string(base);
}

int ParseLockPid(std::string_view content) {
  // Old programs wrote the id as a 4-byte binary number; its high byte is 0
  // (process ids stay below 2^22), which no text lock holds.
  if (content.size() == 4 && content[3] == '\0') {
    int pid = 0;
    std::memcpy(&pid, content.data(), sizeof pid);
    return pid > 0 ? pid : 0;
  }
  size_t i = content.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  long long pid = 0;
  size_t digits = 0;
  for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i, ++digits) {
    pid = pid * 10 + (content[i] - '0');
    if (pid > INT_MAX) return 0;
  }
  if (digits == 0) return 0;
  if (content.substr(i).find_first_not_of(" \t\r\n") != std::string_view::npos) return 0;
  return static_cast<int>(pid);
}

std::string LockFileContent(int pid) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%10d\n", pid);
  return buf;
}

DeviceLock::~DeviceLock() { Release(); }

LockOutcome DeviceLock::Acquire(const std::string& device_path) {
  Release();
  note_.clear();
  const std::string folder = LockFolder();
  const std::string device = RealPath(device_path);
  const std::string lock = folder + "/" + LockFileName(device);
  const std::string tmp = WriteTemporaryLock(folder);
  if (tmp.empty()) {
    const int err = errno;
    // Without a lock of our own, another program's lock still counts.
    const Holder holder = ReadHolder(lock);
    if (!holder.missing && holder.in_use) {
      note_ = BusyNote(holder, lock);
      return LockOutcome::kBusy;
    }
    note_ = "No lock file for " + device + ": cannot write in " + folder + " (" + ErrnoText(err) +
            "); going on without one";
    return LockOutcome::kWithout;
  }
  LockOutcome outcome = LockOutcome::kBusy;
  for (int round = 0; round < kTakeOverRounds; ++round) {
    if (::link(tmp.c_str(), lock.c_str()) == 0) {
      path_ = lock;
      outcome = LockOutcome::kTaken;
      break;
    }
    if (errno != EEXIST) {
      note_ = "No lock file for " + device + ": cannot create " + lock + " (" + ErrnoText(errno) +
              "); going on without one";
      outcome = LockOutcome::kWithout;
      break;
    }
    const Holder holder = ReadHolder(lock);
    if (holder.missing) continue;
    if (holder.in_use) {
      note_ = BusyNote(holder, lock);
      break;
    }
    if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
      note_ = "Stale lock file " + lock + " of process " + std::to_string(holder.pid) +
              " cannot be removed (" + ErrnoText(errno) + "); going on without a lock file";
      outcome = LockOutcome::kWithout;
      break;
    }
  }
  if (outcome == LockOutcome::kBusy && note_.empty()) {
    note_ = "The lock file " + lock + " keeps changing hands; try again";
  }
  ::unlink(tmp.c_str());
  return outcome;
}

void DeviceLock::Release() {
  if (path_.empty()) return;
  // Only our own lock is removed: a program that wrongly took it over keeps
  // its own.
  const Holder holder = ReadHolder(path_);
  if (!holder.missing && holder.pid == getpid()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace platform::serial
