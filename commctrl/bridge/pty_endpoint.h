// The pseudo-terminal a bridge serves: the program opens its slave as it
// would a phone's serial port.
//
// The bridge keeps a slave descriptor of its own open for the life of the
// pair, so the master never reports a hang-up while no program has the port
// open (no busy loop on POLLHUP), the port's settings survive between
// programs, and a program that closes the port leaves it ready for the next.
// Opens and closes of the slave by programs are followed with inotify; when
// the last program closes it, what it left unread is flushed and the raw
// settings the port started with are put back, so the next opener finds a
// fresh port.
//
// The master runs in packet mode: a program's tcsetattr (baud rate, parity,
// flow control...) only wakes the master and is otherwise ignored: the comm
// server owns the real port's settings.
//
// Events are delivered from the event loop (platform::WatchFd). Close()
// closes the master: a program that still has the port open reads end of
// file.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "commctrl/bridge/output_queue.h"
#include "platform/event_loop.h"
#include "platform/pty.h"

namespace bridge {

class PtyEndpoint {
 public:
  PtyEndpoint() = default;
  ~PtyEndpoint();
  PtyEndpoint(const PtyEndpoint&) = delete;
  PtyEndpoint& operator=(const PtyEndpoint&) = delete;

  // What a program wrote.
  std::function<void(std::string_view bytes)> OnData;
  // The last program that had the port open closed it.
  std::function<void()> OnClosed;

  // Creates the pair and starts watching. False with *error set.
  bool Open(std::string* error);
  void Close();

  // Writes what the program can take now; the rest stays in `out`. Nothing
  // is written while no program has the port open.
  void Flush(OutputQueue& out);
  // Reads what waits on the master now (also called by the loop).
  void ReadAll();

  const std::string& path() const { return pty_.slave_path; }
  bool is_open() const { return pty_.master >= 0; }
  bool program_present() const { return users_ > 0; }

 private:
  void ReadOpenings();

  platform::Pty pty_;
  termios fresh_{};  // the slave's settings at creation
  int inotify_ = -1;
  platform::WatchId master_watch_ = -1;
  platform::WatchId inotify_watch_ = -1;
  int users_ = 0;
  bool in_openings_ = false;
  bool discard_ = false;  // reading what a program that left wrote
};

}  // namespace bridge
