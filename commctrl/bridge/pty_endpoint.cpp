#include "commctrl/bridge/pty_endpoint.h"

#include <errno.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace bridge {
namespace {
constexpr size_t kReadChunk = 4096;
}  // namespace

PtyEndpoint::~PtyEndpoint() { Close(); }

bool PtyEndpoint::Open(std::string* error) {
  Close();
  if (const int e = platform::OpenPty(&pty_); e != 0) {
    *error = std::string("cannot create a pseudo-terminal: ") + std::strerror(e);
    return false;
  }
  if (tcgetattr(pty_.slave, &fresh_) != 0) {
    *error = std::string("cannot read the pseudo-terminal's settings: ") + std::strerror(errno);
    Close();
    return false;
  }
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0 ||
      inotify_add_watch(inotify_, pty_.slave_path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    *error = std::string("cannot follow who opens ") + pty_.slave_path + ": " +
             std::strerror(errno) + " (is inotify available?)";
    Close();
    return false;
  }
  master_watch_ = platform::WatchFd(pty_.master, [this] { ReadAll(); });
  inotify_watch_ = platform::WatchFd(inotify_, [this] { ReadOpenings(); });
  return true;
}

void PtyEndpoint::Close() {
  if (master_watch_ >= 0) platform::UnwatchFd(master_watch_);
  if (inotify_watch_ >= 0) platform::UnwatchFd(inotify_watch_);
  master_watch_ = inotify_watch_ = -1;
  if (inotify_ >= 0) close(inotify_);
  inotify_ = -1;
  if (pty_.master >= 0 || pty_.slave >= 0) platform::ClosePty(&pty_);
  pty_ = platform::Pty{};
  users_ = 0;
}

void PtyEndpoint::ReadAll() {
  if (pty_.master < 0) return;
  for (;;) {
    std::string data;
    bool settings_changed = false;
    const long n = platform::ReadPtyPacket(pty_.master, &data, &settings_changed);
    // Settings changes need nothing: the program's rate is not the port's.
    if (n > 0 && OnData) OnData(data);
    if (n <= 0 && !settings_changed) return;
    if (data.size() < kReadChunk && !settings_changed) return;
  }
}

void PtyEndpoint::ReadOpenings() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_OPEN) {
        if (users_++ == 0 && OnOpened) OnOpened();
      } else if (ev->mask & IN_CLOSE) {
        if (users_ > 0 && --users_ == 0) {
          // What the last program left unread, and any settings it made,
          // are not for the next one.
          ReadAll();
          tcflush(pty_.slave, TCIFLUSH);
          tcsetattr(pty_.slave, TCSANOW, &fresh_);
          if (OnClosed) OnClosed();
        }
      }
    }
  }
}

void PtyEndpoint::Flush(OutputQueue& out) {
  if (pty_.master < 0 || users_ == 0) return;
  while (!out.empty()) {
    const std::string_view next = out.Next();
    const ssize_t n = write(pty_.master, next.data(), next.size());
    if (n <= 0) return;  // full (EAGAIN) or failing: tried again later
    out.Consume(static_cast<size_t>(n));
  }
}

}  // namespace bridge
