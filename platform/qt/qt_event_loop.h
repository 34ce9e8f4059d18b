// The platform loop served by Qt's event dispatcher, for programs that show
// windows.
//
// Once installed, every Pump() also handles Qt's pending events, and every
// wait of the loop blocks inside Qt's dispatcher
// (QEventLoop::WaitForMoreEvents) until a Qt event arrives, one of the
// loop's descriptors (the message socket, watched fds) becomes readable, or
// the next platform timer is due. Qt's own connection to the display is
// read by the display plugin (for xcb in a reader thread of its own), so
// waiting in Qt's dispatcher is the one wait that sees everything; nothing
// spins.
//
// Re-entrant like the loop itself: a Qt event handler may call Pump() or
// PumpFor(), and a platform handler may pump Qt events. Objects deleted with
// deleteLater() go when the outermost pump runs, never inside a nested one.
#pragma once

namespace platform {

// Requires a QCoreApplication (or QApplication) on this thread. False
// without one (the loop is left as it was).
bool UseQtEventLoop();
// Back to the plain poll(2) loop.
void StopUsingQtEventLoop();
bool UsingQtEventLoop();

}  // namespace platform
