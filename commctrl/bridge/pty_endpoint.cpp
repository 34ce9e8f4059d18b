#include "commctrl/bridge/pty_endpoint.h"

#include <errno.h>
#include <sys/inotify.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

namespace bridge {
namespace {
constexpr size_t kReadChunk = 4096;
constexpr size_t kPiecesPerWrite = 64;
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
  // Opens and closes first: bytes read after a close and a new open are the
  // new program's.
  if (!in_openings_) ReadOpenings();
  for (;;) {
    std::string data;
    bool settings_changed = false;
    const long n = platform::ReadPtyPacket(pty_.master, &data, &settings_changed);
    // Settings changes need nothing: the program's rate is not the port's.
    if (n > 0 && OnData && !discard_) OnData(data);
    if (n <= 0 && !settings_changed) return;
    if (data.size() < kReadChunk && !settings_changed) return;
  }
}

void PtyEndpoint::ReadOpenings() {
  if (inotify_ < 0) return;
  in_openings_ = true;
  alignas(inotify_event) char buf[4096];
  std::vector<uint32_t> events;
  for (;;) {
    const ssize_t n = read(inotify_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      events.push_back(ev->mask);
    }
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] & IN_OPEN) {
      ++users_;
    } else if ((events[i] & IN_CLOSE) && users_ > 0 && --users_ == 0) {
      // What the last program wrote and we have not read yet is its own,
      // unless the next program has opened the port since: then the bytes
      // waiting may be the new one's, and are kept.
      bool reopened = false;
      for (size_t j = i + 1; j < events.size(); ++j) reopened = reopened || (events[j] & IN_OPEN);
      if (!reopened) {
        discard_ = true;
        ReadAll();
        discard_ = false;
      }
      // What it left unread, and any settings it made, are not for the
      // next one.
      tcflush(pty_.slave, TCIFLUSH);
      tcsetattr(pty_.slave, TCSANOW, &fresh_);
      if (OnClosed) OnClosed();
    }
  }
  in_openings_ = false;
}

void PtyEndpoint::Flush(OutputQueue& out) {
  if (pty_.master < 0 || users_ == 0) return;
  // An echo comes one character a piece: pieces go out together, so the
  // program wakes once for them, not once a character.
  std::array<std::string_view, kPiecesPerWrite> pieces;
  std::array<iovec, kPiecesPerWrite> vectors{};
  while (!out.empty()) {
    const size_t count = out.Peek(pieces.data(), pieces.size());
    for (size_t i = 0; i < count; ++i) {
      vectors[i].iov_base = const_cast<char*>(pieces[i].data());
      vectors[i].iov_len = pieces[i].size();
    }
    const ssize_t n = writev(pty_.master, vectors.data(), static_cast<int>(count));
    if (n <= 0) return;  // full (EAGAIN) or failing: tried again later
    out.Consume(static_cast<size_t>(n));
  }
}

}  // namespace bridge
