/*
 * Installs a platform loop backend built from Qt calls. pump handles Qt's pending events, and wait
 * blocks in Qt's event wait, where a read notifier per watched descriptor or a single-shot timer
 * wakes it.
 */
#include "controls/gallery/qt_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/event_loop.h"

namespace gallery {

void UseQtInPlatformLoop() {
  platform::LoopBackend backend;
  backend.pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  backend.wait = [](const std::vector<int>& fds, int timeout_ms) {
    // Watched descriptors and the time-out wake Qt's wait like any event.
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    notifiers.reserve(fds.size());
    for (const int fd : fds) {
      notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
    }
    QTimer wake;
    wake.setSingleShot(true);
    // A negative time-out starts no timer, so only an event ends the wait.
    if (timeout_ms >= 0) wake.start(timeout_ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  };
  platform::SetLoopBackend(std::move(backend));
}

void StopQtInPlatformLoop() { platform::SetLoopBackend({}); }

}  // namespace gallery
