// Runs Qt's events inside the platform loop, so that the controls' form
// timers and the widgets share one thread: the loop pumps Qt, and its idle
// waits block in Qt's own event wait (no busy polling).
#pragma once

namespace gallery {

// Installs the backend; call after the QApplication exists.
void UseQtInPlatformLoop();
// Restores the plain loop; call before the QApplication goes.
void StopQtInPlatformLoop();

}  // namespace gallery
