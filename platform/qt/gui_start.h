// The process's Qt application, started only when a display can be reached.
//
// A program that may show windows calls StartGui when it first needs one.
// Without a display (no DISPLAY, or an X server that does not answer) Qt is
// never started: QApplication would abort the process when its platform
// plugin cannot connect, so the connection is tried here first. Once
// started, the platform loop is served by Qt (qt_event_loop.h).
#pragma once

#include <string>

namespace platform {

// True when Qt can draw: QT_QPA_PLATFORM names a plugin that needs no
// display ("offscreen", "minimal"), or DISPLAY names an X server that
// accepts a connection. Otherwise false, with the reason in *why_not.
bool DisplayReachable(std::string* why_not = nullptr);

// Starts the application once (the first call decides, later calls give the
// same answer): true when Qt runs and serves the loop, false when the
// process stays headless (the reason in *why_not). The application lives
// until the process ends. `program` is the name Qt shows for it.
bool StartGui(const std::string& program, std::string* why_not = nullptr);
bool GuiStarted();

}  // namespace platform
