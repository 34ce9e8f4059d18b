#include "platform/qt/qt_event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <vector>

#include "platform/event_loop.h"

namespace platform {
namespace {

bool g_installed = false;

void QtPump() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Without QEventLoop::exec Qt never reaches a level at which deferred
  // deletes are due; the outermost pump is that level.
  if (LoopDepth() == 1) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One blocking round of Qt's dispatcher. The notifiers and the timer exist
// only for this wait: an event from any of them ends it, and the loop then
// reads the descriptors itself. (A notifier left enabled on a descriptor
// whose peer closed would fire forever.)
void QtWait(const std::vector<int>& fds, int timeout_ms) {
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  notifiers.reserve(fds.size());
  for (int fd : fds)
    notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
  QTimer deadline;
  deadline.setTimerType(Qt::PreciseTimer);
  deadline.setSingleShot(true);
  if (timeout_ms >= 0) deadline.start(timeout_ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

bool UseQtEventLoop() {
  if (QCoreApplication::instance() == nullptr) return false;
  SetLoopBackend(LoopBackend{&QtPump, &QtWait});
  g_installed = true;
  return true;
}

void StopUsingQtEventLoop() {
  SetLoopBackend(LoopBackend{});
  g_installed = false;
}

bool UsingQtEventLoop() { return g_installed; }

}  // namespace platform
