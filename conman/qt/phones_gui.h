// The manager's Qt application, started only when the phones window is
// first shown and a display can be reached. Without a display (no DISPLAY,
// or an X server that does not answer) Qt is never started, since its
// platform plugin would end the process; the manager stays headless.
#pragma once

#include <string>

namespace conman_qt {

// True when Qt can draw: QT_QPA_PLATFORM names a plugin that needs no
// display ("offscreen", "minimal"), or DISPLAY names an X server that
// accepts a connection; otherwise false with the reason in *why_not.
bool DisplayReachable(std::string* why_not = nullptr);

// Starts the application once (the first call decides): true when Qt runs
// inside the platform loop, false when the process stays headless (the
// reason in *why_not). An application made by the caller is used as is.
bool StartGui(std::string* why_not = nullptr);

}  // namespace conman_qt
