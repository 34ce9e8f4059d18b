// The poll(2) event loop: one per process, re-entrant. Waiting happens only
// here (and in SendMessage); everything else runs from Pump.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "platform/event_loop_internal.h"

namespace platform {
namespace {

using loop_internal::kNever;

constexpr int64_t kRecheckMs = 10;

struct Watch {
  WatchId id = 0;
  int fd = -1;
  std::function<void()> on_readable;
  bool alive = true;
  bool running = false;  // a callback is never re-entered by a nested pump
};

struct Loop {
  LoopBackend backend;
  std::vector<std::shared_ptr<Watch>> watches;
  WatchId next_watch = 1;
  int64_t virtual_grace_ms = 0;
  bool quit = false;
  int exit_code = 0;
  int depth = 0;
};

Loop& loop() {
  static Loop l;
  return l;
}

bool RunReadyWatches() {
  auto& watches = loop().watches;
  if (watches.empty()) return false;
  std::vector<std::shared_ptr<Watch>> ready;
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Watch>> polled;
  for (const auto& w : watches) {
    if (w->running) continue;
    fds.push_back(pollfd{w->fd, POLLIN, 0});
    polled.push_back(w);
  }
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return false;
  for (size_t i = 0; i < fds.size(); ++i) {
    if (fds[i].revents != 0) ready.push_back(polled[i]);
  }
  for (const auto& w : ready) {
    if (!w->alive || w->running || !w->on_readable) continue;
    w->running = true;
    try {
      w->on_readable();
    } catch (const std::exception& e) {
      fprintf(stderr, "watch of fd %d failed: %s\n", w->fd, e.what());
    } catch (...) {
      fprintf(stderr, "watch of fd %d failed\n", w->fd);
    }
    w->running = false;
  }
  return !ready.empty();
}

class DepthGuard {
 public:
  DepthGuard() { ++loop().depth; }
  ~DepthGuard() { --loop().depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

bool PumpOnce() {
  const DepthGuard depth;
  if (loop().backend.pump) {
    // A copy: a handler may swap the backend while the toolkit pumps.
    const auto toolkit_pump = loop().backend.pump;
    toolkit_pump();
  }
  bool ran = loop_internal::DispatchMessages();
  ran = RunReadyWatches() || ran;
  ran = loop_internal::RunDueTimers(TickCount()) || ran;
  return ran;
}

// Blocks up to timeout_ms (-1: no limit) until a message or a watched fd is
// readable (or, with a toolkit backend, something may have happened). Real
// time, whatever the clock. A zero timeout only looks and skips the toolkit.
bool WaitForIo(int64_t timeout_ms) {
  const DepthGuard depth;
  std::vector<pollfd> fds;
  const int mfd = loop_internal::MessageFd();
  if (mfd >= 0) fds.push_back(pollfd{mfd, POLLIN, 0});
  for (const auto& w : loop().watches) {
    if (!w->running) fds.push_back(pollfd{w->fd, POLLIN, 0});
  }
  const int timeout =
      timeout_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(timeout_ms, INT_MAX));
  if (loop().backend.wait && timeout != 0) {
    std::vector<int> watched;
    watched.reserve(fds.size());
    for (const pollfd& p : fds) watched.push_back(p.fd);
    const auto toolkit_wait = loop().backend.wait;
    toolkit_wait(watched, timeout);
    return true;  // the toolkit may have run handlers: look again
  }
  int rc;
  do {
    rc = poll(fds.data(), fds.size(), timeout);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Work that is ready now without waiting: queued messages or a late timer.
bool WorkPending(int64_t now) {
  return loop_internal::HasQueuedMessages() || loop_internal::NextTimerDue() <= now;
}

// One wait of at most until `deadline` (tick count; kNever = none). The
// virtual clock does not wait: when nothing is readable it jumps to the
// earlier of the next due timer and the deadline.
void WaitUntil(int64_t deadline) {
  const int64_t now = TickCount();
  if (WorkPending(now)) return;
  const int64_t until = std::min(deadline, loop_internal::NextTimerDue());
  if (IsVirtualClock()) {
    if (WaitForIo(until == kNever ? 0 : loop().virtual_grace_ms)) return;
    if (until != kNever) {
      AdvanceVirtualClock(until - now);
      return;
    }
    WaitForIo(-1);  // nothing will ever be due: only another process can wake us
    return;
  }
  WaitForIo(until == kNever ? -1 : std::max<int64_t>(until - now, 0));
}

}  // namespace

void Pump() { PumpOnce(); }

void SetVirtualClockGrace(int64_t real_ms) {
  loop().virtual_grace_ms = std::max<int64_t>(real_ms, 0);
}

void SetLoopBackend(LoopBackend backend) { loop().backend = std::move(backend); }

int LoopDepth() { return loop().depth; }

void PumpFor(int64_t ms) {
  if (PumpOnce()) return;
  WaitUntil(TickCount() + std::max<int64_t>(ms, 0));
  PumpOnce();
}

bool PumpUntil(const std::function<bool()>& done, int64_t timeout_ms) {
  const int64_t deadline = TickCount() + std::max<int64_t>(timeout_ms, 0);
  for (;;) {
    if (done()) return true;
    const int64_t now = TickCount();
    if (now >= deadline) return false;
    // On the real clock the condition may hang on things the loop does not
    // see (another process, a file): look again at least every slice.
    PumpFor(IsVirtualClock() ? deadline - now : std::min<int64_t>(deadline - now, kRecheckMs));
  }
}

int RunLoop() {
  Loop& l = loop();
  while (!l.quit) {
    PumpOnce();
    if (l.quit) break;
    WaitUntil(kNever);
  }
  l.quit = false;
  return l.exit_code;
}

void QuitLoop(int exit_code) {
  loop().quit = true;
  loop().exit_code = exit_code;
}

WatchId WatchFd(int fd, std::function<void()> on_readable) {
  if (fd < 0) return 0;
  auto w = std::make_shared<Watch>();
  w->id = loop().next_watch++;
  w->fd = fd;
  w->on_readable = std::move(on_readable);
  loop().watches.push_back(w);
  return w->id;
}

void UnwatchFd(WatchId id) {
  auto& watches = loop().watches;
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if ((*it)->id == id) {
      (*it)->alive = false;
      watches.erase(it);
      return;
    }
  }
}

}  // namespace platform
