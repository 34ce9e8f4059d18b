// The ticks of a FormCommX's timers: connection check and phone scan, the
// queue, the close and quit countdowns, and the main window's watchdog.
#include <cstdlib>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/event_loop.h"

namespace commx {

using ovcomm::CheckForce;
using ovcomm::CheckResult;
using ovcomm::kEndlessScanCount;
using ovcomm::UnloadState;

namespace {
// Any UnloadMe state other than kNormal counts as unloading. It stops a new check and ends a tick
// right after a check.
bool Unloading(const covCommx& obj) { return obj.UnloadMe != UnloadState::kNormal; }
}  // namespace

// TimerInit fires once and is disabled at entry. On the main window it runs the watchdog only when
// InitCount equals kWatchdogCount, and Watchdog arms the timer again.
void FormCommX::TimerInit_Timer() {
  // A tick that arrives after the unload just stops its timer.
  if (!loaded_) return TimerInit.SetEnabled(false);
  Paint(1, kRed);
  TimerInit.SetEnabled(false);
  AddText("TimerInit.Tag:" + TimerInit.Tag + " " + std::to_string(static_cast<int32_t>(Mode)),
          true);
  const int32_t count = InitCount.Value();
  if (IsMainWindow()) {
    if (count == ovcomm::kWatchdogCount) Watchdog();
    Paint(1, kWhite);
    return;
  }
  covCommx* obj = ovCommXObj;
  // A port window starts the first check only for an InitCount from 1 to kEndlessScanCount, and
  // only while an object with SpecialMode 0 is linked.
  if (count < 1 || count > kEndlessScanCount || obj == nullptr || obj->SpecialMode != 0) {
    Paint(1, kWhite);
    return;
  }
  TimerScanForPhone.SetEnabled(false);
  // The count moves from InitCount to ScanCount. The quit countdown is stopped so that the window
  // cannot quit in the middle of the check.
  ScanCount.Set(count);
  InitCount.Clear();
  obj->DebugLog("CheckComm: 1");
  obj->SetBaudrate(0);
  TimerQuit.SetEnabled(false);
  AddText("TimerQuit.Disabled", true);
  const CheckResult a = obj->CheckComm(CheckForce::kAlways);
  // CheckComm can run other handlers that unload this window or swap its object. In that case the
  // tick leaves without painting or pumping.
  if (Unloading(*obj) || !loaded_ || ovCommXObj != obj) return;
  obj->SpecialMode = 0;
  const int32_t scan = ScanCount.Value();
  // A found phone ends a short scan, but an endless count keeps scanning. Example: count 3 with no
  // phone turns the scan timer on; count 1 was the only try.
  if (a == CheckResult::kIdentified && scan < kEndlessScanCount) {
    ScanCount.Clear();
  } else if (scan > 1) {
    TimerScanForPhone.SetEnabled(true);
  }
  // When neither the scan nor the quit countdown is running, the quit countdown starts again, so
  // an idle window still ends.
  if (!TimerScanForPhone.Enabled() && !TimerQuit.Enabled())
    StartQuitCountdown("TimerQuit.Enabled 2");
  AddText("TimerScanForPhone:" + TimerScanForPhone.Tag, true);
  Paint(1, kWhite);
  platform::Pump();
}

void FormCommX::TimerScanForPhone_Timer() {
  if (!loaded_) return TimerScanForPhone.SetEnabled(false);
  AddText("imerScanForPhone", true);
  AddText("TimerScanForPhone_Timer:" + TimerScanForPhone.Tag, true);
  Paint(5, kRed);
  TimerScanForPhone.SetEnabled(false);
  covCommx* obj = ovCommXObj;
  if (obj != nullptr && obj->port() > 0 && !IsMainWindow() && !Unloading(*obj) &&
      obj->SpecialMode == 0) {
    // Counts below kEndlessScanCount force the check; an endless scan leaves a recently active
    // port alone.
    const bool force = ScanCount.Value() < kEndlessScanCount;
    obj->DebugLog("CheckComm: 2");
    const CheckResult b =
        obj->CheckComm(force ? CheckForce::kAlways : CheckForce::kUnlessRecentlyActive);
    if (ovCommXObj == obj && !Unloading(*obj) && loaded_) {
      // Example: count 2 with no phone becomes 1 and re-arms the timer. The next tick checks
      // again, drops to 0 and re-arms once more; a count of 0 then ends the rearming.
      const int32_t c = ScanCount.Value();
      if (c > 0) {
        if (c >= kEndlessScanCount) {
          TimerScanForPhone.SetEnabled(true);
        } else {
          ScanCount.Set(c - 1);
          if (b != CheckResult::kIdentified) {
            TimerScanForPhone.SetEnabled(true);
          } else {
            ScanCount.Clear();
          }
        }
      }
    }
  } else if (obj == nullptr || obj->port() <= 0) {
    // Nothing to scan, now or later: end the scan, or the quit countdown
    // would wait for it forever and the server would never end.
    ScanCount.Clear();
  }
  // After the scan ends, the quit countdown restarts unless the object is in SpecialMode 1.
  if (loaded_ && !TimerScanForPhone.Enabled() && !TimerQuit.Enabled() &&
      (ovCommXObj == nullptr || ovCommXObj->SpecialMode != 1))
    StartQuitCountdown("TimerQuit.Enabled 3");
  Paint(5, kWhite);
  platform::Pump();
}

void FormCommX::TimerCheckQueue_Timer() {
  if (!loaded_) return TimerCheckQueue.SetEnabled(false);
  Paint(4, kRed);
  // The interval is reset on every tick, so a shorter interval set when a request arrives lasts
  // for one tick only.
  TimerCheckQueue.SetInterval(kQueueInterval);
  if (ovCommXObj != nullptr) ovCommXObj->ProcessQueue();
  Paint(4, kWhite);
  platform::Pump();
}

void FormCommX::TimerClose_Timer() {
  if (!loaded_) return TimerClose.SetEnabled(false);
  LabelC = TimerClose.Tag;
  Paint(3, kRed);
  // CloseCountdown drops by one per tick. At 0 the port closes, and the timer stays off.
  const int32_t a = CloseCountdown.Value();
  if (a <= 0) {
    TimerClose.SetEnabled(false);
    if (ovCommXObj != nullptr) ovCommXObj->ClosePort();
    // The flag is cleared before the checks, so a shutdown that is turned down here is not tried
    // again. It goes ahead only with at most two loaded forms and no busy object, and this window
    // is ended last.
    if (server_.close_with_port) {
      server_.close_with_port = false;
      if (server_.LoadedForms().size() <= 2 && !server_.AnyObjectBusy()) {
        for (FormCommX* form : server_.LoadedForms()) {
          if (form == this) continue;
          if (form->ovCommXObj != nullptr) form->ovCommXObj->ExitMe();
          form->Unload();
        }
        if (ovCommXObj != nullptr) ovCommXObj->ExitMe();
        Unload();
        return;
      }
    }
  } else {
    CloseCountdown.Set(a - 1);
  }
  // Every 8th close tick across the server (the 8th, 16th and so on) checks whether any app is
  // still attached.
  if (++server_.close_ticks % 8 == 0) server_.CheckIfAnyAppAttached();
  Paint(3, kWhite);
  platform::Pump();
}

void FormCommX::TimerQuit_Timer() {
  if (!loaded_) return TimerQuit.SetEnabled(false);
  Paint(2, kRed);
  common::DebugOut("TimerQuit_Timer " + caption_, common::kDebugLine, 0, DebugPrefix_);
  LabelQ = TimerQuit.Tag;
  // While a scan is pending, the quit countdown holds without counting down.
  if (ScanCount.Value() > 0 || TimerScanForPhone.Enabled()) {
    Paint(2, kWhite);
    platform::Pump();
    return;
  }
  const int32_t a = QuitCountdown.Value();
  if (a <= 0) {
    AddText("QUIT TIMER !!!!", true);
    SetVisible(false);
    TimerQuit.SetEnabled(false);
    AddText("TimerQuit.Disabled", true);
    if (ovCommXObj != nullptr) {
      covCommx* obj = ovCommXObj;
      obj->ClosePort();
      obj->ExitMe();
    }
    AddText("unload 7", true);
    // Cleared so that Unload does not call ExitMe a second time.
    ovCommXObj = nullptr;
    Unload();
    return;
  }
  QuitCountdown.Set(a - 1);
  Paint(2, kWhite);
  platform::Pump();
}

void FormCommX::Watchdog() {
  // TimerInit is armed again first, so the watchdog keeps running unless it reaches the shutdown
  // below.
  TimerInit.SetEnabled(true);
  LabelStatus = std::to_string(server_.LoadedForms().size());
  for (FormCommX* form : server_.LoadedForms()) AddText(form->Caption(), true);
  // Listing the forms applies to every main-window mode; only kMainWindow goes on to the checks.
  if (Mode != ovcomm::FormMode::kMainWindow) return;

  // Callers still alive keep the server.
  std::string rebuilt;
  int alive = 0;
  size_t start = 0;
  const std::string& list = server_.AttachedhWnds;
  // AttachedhWnds holds decimal handles separated by ";". Because the test is start <= size, the
  // last entry is read too. Entries that parse to 0, or whose title does not count as alive, are
  // dropped from the rebuilt list.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    const auto hwnd = static_cast<platform::HWND>(std::strtol(entry.c_str(), nullptr, 10));
    if (hwnd != 0) {
      const std::string title = platform::GetWindowText(hwnd);
      if (CountsAsAlive(title)) {
        ++alive;
        AddText(title, true);
        rebuilt += (rebuilt.empty() ? "" : ";") + entry;
      }
    }
    start = end + 1;
  }
  AddText("c:" + std::to_string(alive), true);
  server_.AttachedhWnds = rebuilt;
  AddText("AttachedhWnds:" + rebuilt, true);
  if (alive > 0) return;

  int counting = 0;
  for (FormCommX* form : server_.LoadedForms()) {
    if (form->ovCommXObj == nullptr) continue;
    // A busy object, or a quit or close countdown running on any window, keeps the server running
    // until a later watchdog tick.
    if (form->ovCommXObj->Busy()) return;
    if (form->TimerQuit.Enabled() || form->TimerClose.Enabled()) ++counting;
  }
  if (counting != 0) return;
  TimerInit.SetEnabled(false);
  AddText("QUIT!!!!!", true);
  // The last check looks at every port object the server keeps, not only those with a loaded
  // window.
  for (const auto& obj : server_.PortObjects) {
    if (obj && (obj->SpecialMode == 1 || obj->Busy())) return;
  }
  server_.UnloadAll();
}

}  // namespace commx
