// The ticks of a FormCommX's timers. The window lights the tick's lamp and
// hands the tick to whoever decides: a port window's port object, or the
// server for the main window's watchdog.
#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/event_loop.h"

namespace commx {

void FormCommX::EndTick(Lamp lamp, TickEnd end) {
  if (end == TickEnd::kGone) return;
  Paint(lamp, kWhite);
  if (end == TickEnd::kPump) platform::Pump();
}

void FormCommX::TimerInit_Timer() {
  if (!loaded_) return TimerInit.SetEnabled(false);
  Paint(Lamp::kInitTick, kRed);
  TimerInit.SetEnabled(false);
  AddText("TimerInit.Tag:" + TimerInit.Tag + " " + std::to_string(static_cast<int32_t>(Mode)),
          true);
  TickEnd end = TickEnd::kQuiet;
  if (IsMainWindow()) {
    server_.Watchdog(*this);
  } else if (ovCommXObj != nullptr) {
    end = ovCommXObj->FirstCheckTick();
  }
  EndTick(Lamp::kInitTick, end);
}

void FormCommX::TimerScanForPhone_Timer() {
  if (!loaded_) return TimerScanForPhone.SetEnabled(false);
  AddText("imerScanForPhone", true);
  AddText("TimerScanForPhone_Timer:" + TimerScanForPhone.Tag, true);
  Paint(Lamp::kScanTick, kRed);
  TimerScanForPhone.SetEnabled(false);
  TickEnd end = TickEnd::kPump;
  if (ovCommXObj != nullptr && !IsMainWindow()) end = ovCommXObj->ScanTick();
  EndTick(Lamp::kScanTick, end);
}

void FormCommX::TimerCheckQueue_Timer() {
  if (!loaded_) return TimerCheckQueue.SetEnabled(false);
  Paint(Lamp::kQueueTick, kRed);
  TimerCheckQueue.SetInterval(kQueueInterval);
  if (ovCommXObj != nullptr) ovCommXObj->ProcessQueue();
  EndTick(Lamp::kQueueTick, TickEnd::kPump);
}

void FormCommX::TimerClose_Timer() {
  if (!loaded_) return TimerClose.SetEnabled(false);
  Paint(Lamp::kCloseTick, kRed);
  TickEnd end = TickEnd::kPump;
  if (ovCommXObj != nullptr) {
    end = ovCommXObj->CloseTick();
  } else {
    TimerClose.SetEnabled(false);  // nothing to close
  }
  EndTick(Lamp::kCloseTick, end);
}

void FormCommX::TimerQuit_Timer() {
  if (!loaded_) return TimerQuit.SetEnabled(false);
  Paint(Lamp::kQuitTick, kRed);
  TickEnd end = TickEnd::kPump;
  if (ovCommXObj != nullptr) {
    end = ovCommXObj->QuitTick();
  } else {
    TimerQuit.SetEnabled(false);  // nothing to end
  }
  EndTick(Lamp::kQuitTick, end);
}

}  // namespace commx
