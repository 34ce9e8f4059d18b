// Termination requests (SIGTERM, SIGINT, SIGHUP) handed to the event loop.
//
// The signal handler only writes the signal's number into a pipe; the loop
// watches the pipe and runs the program's callback on its own thread, where
// everything may be done: closing ports, releasing mappings, ending. The
// callback runs wherever the loop is pumped, also inside a nested pump, so a
// callback that ends the program should not return into the work it
// interrupted (it ends the process instead).
//
// Signals that arrive while the callback runs wait until it returns. One per
// process; the handlers stay installed until the process ends. Programs
// started from this one get the default actions back (exec resets them).
#pragma once

#include <functional>

namespace platform {

// Installs the handlers and the watch. False when the pipe or a handler could
// not be set up (errno set); the signals then keep their default action.
bool WatchTerminationSignals(std::function<void(int signo)> on_signal);

// The name of a termination signal ("SIGTERM"), for messages.
const char* TerminationSignalName(int signo);

}  // namespace platform
