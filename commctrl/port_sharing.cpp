/*
 * Finds a comm server's port window by its title and owning program, and keeps the two flock locks
 * of the runtime folder. SessionLock polls an exclusive lock on comm-servers.lock until a
 * deadline, and each PortUse holds a shared lock on its port's file. Both open their files through
 * OpenLockFile, which refuses links, anything but regular files, and files of other users. Closing
 * the descriptor is what releases either lock.
 */
#include "commctrl/port_sharing.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commctrl/comm_server_caller.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/session.h"

namespace commctrl {

namespace {

// Acquire retries its non-blocking flock at this interval, so a 1000 ms time-out allows about 100
// tries.
constexpr int64_t kLockRetryMs = 10;

// Opens (creating) a lock file of the runtime folder: never through a link,
// and only a file of this user's own.
int OpenLockFile(const std::string& name, std::string* error) {
  const std::string dir = platform::RuntimeDir();
  const std::string path = dir + "/" + name;
  // An empty runtime folder would make the path "/name" at the root, so it is refused before the
  // open.
  if (dir.empty()) {
    *error = "the session's runtime folder cannot be used; check FERNLINK_HOME or XDG_RUNTIME_DIR";
    return -1;
  }
  // O_NOFOLLOW makes the open fail when the last part of the path is a link; 0600 applies only
  // when the file is made now.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // The check is made on the open descriptor, so the file checked is the very one that will be
  // locked.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    *error = "the lock file " + path + " is not a file of this user's own; remove it";
    return -1;
  }
  return fd;
}

// "/usr/bin/x" gives "x"; a path without a slash is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

platform::HWND FindPortWindow(int32_t port) {
  const std::string name = ovcomm::ComName(port);
  for (const platform::TopWindow& w : platform::EnumTopWindows()) {
    // rfind at 0 is a prefix test: the title must equal the name or begin with it plus " - ", so
    // "COM55" does not match port 5.
    if (w.title != name && w.title.rfind(name + " - ", 0) != 0) continue;
    const int32_t pid = platform::GetWindowProcessId(w.hwnd);
    // A window whose owner is unknown or runs another program is passed over, even when its title
    // matches.
    if (pid != 0 && BaseName(platform::process::ProcessPath(pid)) == kCommServerProgram) {
      return w.hwnd;
    }
  }
  return 0;
}

bool SessionLock::Acquire(int64_t timeout_ms, std::string* error) {
  // A second Acquire on the same object first closes the descriptor it held.
  Release();
  const int fd = OpenLockFile("comm-servers.lock", error);
  if (fd < 0) return false;
  const int64_t deadline = platform::TickCount() + timeout_ms;
  // LOCK_NB keeps each try from blocking so the deadline can be checked; EWOULDBLOCK and EINTR
  // mean try again, any other error ends at once.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      *error = std::string("cannot lock the session's comm servers: ") + std::strerror(errno);
      close(fd);
      return false;
    }
    if (platform::TickCount() >= deadline) {
      *error = "another program of the session has been starting or ending a comm server for " +
               std::to_string(timeout_ms / 1000) + " s; try again, or end the program that hangs";
      close(fd);
      return false;
    }
    platform::Sleep(kLockRetryMs);
  }
  fd_ = fd;
  return true;
}

void SessionLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // lets the lock go
  fd_ = -1;
}

bool PortUse::Begin(int32_t port, std::string* error) {
  End();
  const int fd = OpenLockFile("port-COM" + std::to_string(port) + ".users", error);
  if (fd < 0) return false;
  int r;
  // A blocking shared lock waits only while another program holds the file exclusively, inside its
  // EndAsLastUser.
  while ((r = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    *error = std::string("cannot record the use of the port: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool PortUse::EndAsLastUser() {
  if (fd_ < 0) return false;
  // Turning the shared lock into an exclusive one succeeds only when no
  // other program holds the file.
  const bool last = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  // Closing drops whichever lock the descriptor holds, shared or the new exclusive one.
  End();
  return last;
}

void PortUse::End() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace commctrl
