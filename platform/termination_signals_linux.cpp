/*
 * Implements the signal watch with a self-pipe. OnSignal only writes the signal number as one byte
 * into a non-blocking pipe. A WatchFd callback on the event loop drains the read end and calls
 * on_signal once for each byte. g_write_fd is set before sigaction runs, so a handler never writes
 * to -1.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/event_loop.h"
#include "platform/termination_signals.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

int g_write_fd = -1;  // read by the handler: set before the handlers go in

void OnSignal(int signo) {
  // errno is restored because write may change it in the middle of the code the signal
  // interrupted.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  // A full pipe already holds a request: losing this one changes nothing.
  ssize_t ignored = write(g_write_fd, &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

bool WatchTerminationSignals(std::function<void(int signo)> on_signal) {
  // A second call returns true without installing anything, and its callback is dropped.
  if (g_write_fd >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const int read_fd = fds[0];
  g_write_fd = fds[1];
  WatchFd(read_fd, [read_fd, on_signal = std::move(on_signal)] {
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, so several queued signals are all handled in one
    // wakeup.
    while (read(read_fd, &byte, 1) == 1) {
      if (on_signal) on_signal(byte);
    }
  });
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes slow system calls that the handler interrupted instead of failing them.
  action.sa_flags = SA_RESTART;
  for (const int signo : kSignals) {
    if (sigaction(signo, &action, nullptr) != 0) return false;
  }
  return true;
}

const char* TerminationSignalName(int signo) {
  switch (signo) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

}  // namespace platform
