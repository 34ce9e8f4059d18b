// What the port object does at the ticks of its window's timers: the first
// check and the phone scan, the close and quit countdowns; and its end.
//
// Each tick may end the object and unload its window; the window then gets
// TickEnd::kGone and touches nothing more.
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
using ovcomm::QuitMode;
using ovcomm::UnloadState;

namespace {
// A scan count from 1 to kEndlessScanCount starts a check at TimerInit.
bool IsScanCount(int32_t count) { return count >= 1 && count <= kEndlessScanCount; }
}  // namespace

TickEnd covCommx::FirstCheckTick() {
  FormCommX* form = form_;
  if (form == nullptr) return TickEnd::kQuiet;
  const int32_t count = counts_->first_check.Value();
  if (!IsScanCount(count) || special_mode_ != SpecialMode::kNone) return TickEnd::kQuiet;
  // The count moves on to the scan timer, which repeats the check.
  form->TimerScanForPhone.SetEnabled(false);
  counts_->scan.Set(count);
  counts_->first_check.Clear();
  DebugLog("CheckComm: 1");
  SetBaudrate(0);
  form->TimerQuit.SetEnabled(false);
  form->AddText("TimerQuit.Disabled", true);
  const CheckResult a = CheckComm(CheckForce::kAlways);
  if (UnloadRequested() || !form->loaded() || form->ovCommXObj != this) return TickEnd::kGone;
  special_mode_ = SpecialMode::kNone;
  const int32_t scan = counts_->scan.Value();
  if (a == CheckResult::kIdentified && scan < kEndlessScanCount) {
    counts_->scan.Clear();  // phone found: no scan
  } else if (scan > 1) {
    form->TimerScanForPhone.SetEnabled(true);
  }
  if (!form->TimerScanForPhone.Enabled() && !form->TimerQuit.Enabled())
    RestartQuitCountdown("TimerQuit.Enabled 2");
  form->AddText("TimerScanForPhone:" + form->TimerScanForPhone.Tag, true);
  return TickEnd::kPump;
}

TickEnd covCommx::ScanTick() {
  FormCommX* form = form_;
  if (form == nullptr) return TickEnd::kQuiet;
  if (port_ <= 0) {
    // Nothing to scan, now or later: end the scan, or the quit countdown
    // would wait for it forever and the server would never end.
    counts_->scan.Clear();
  } else if (!UnloadRequested() && special_mode_ == SpecialMode::kNone) {
    // An endless scan does not force: it leaves a port in use alone.
    const bool force = counts_->scan.Value() < kEndlessScanCount;
    DebugLog("CheckComm: 2");
    const CheckResult b =
        CheckComm(force ? CheckForce::kAlways : CheckForce::kUnlessRecentlyActive);
    if (form_ == form && !UnloadRequested() && form->loaded()) ContinueScanAfter(b);
  }
  if (form->loaded() && !form->TimerScanForPhone.Enabled() && !form->TimerQuit.Enabled() &&
      (form->ovCommXObj == nullptr || !form->ovCommXObj->CheckRunning()))
    RestartQuitCountdown("TimerQuit.Enabled 3");
  return TickEnd::kPump;
}

// Counts a short scan down; it ends when a phone answers or the count runs
// out. An endless scan goes on.
void covCommx::ContinueScanAfter(CheckResult check) {
  const int32_t c = counts_->scan.Value();
  if (c <= 0) return;
  if (c >= kEndlessScanCount) {
    form_->TimerScanForPhone.SetEnabled(true);
    return;
  }
  counts_->scan.Set(c - 1);
  if (check != CheckResult::kIdentified) {
    form_->TimerScanForPhone.SetEnabled(true);
  } else {
    counts_->scan.Clear();
  }
}

TickEnd covCommx::CloseTick() {
  FormCommX* form = form_;
  if (form == nullptr) return TickEnd::kQuiet;
  form->LabelC = form->TimerClose.Tag;
  // The port is idle while this countdown runs: what the phone says on its
  // own (RING, +CMTI) goes to the clients now, not with the next command.
  if (state_ == ComState::kOpen && !QueueRunActive() && entry_in_progress_ < 0) {
    stray_.ReadIdle(server_.serial(), port_);
  }
  const int32_t a = counts_->close.Value();
  if (a > 0) {
    counts_->close.Set(a - 1);
  } else {
    form->TimerClose.SetEnabled(false);
    ClosePort();
    if (server_.EndWithClosedPort(*form)) return TickEnd::kGone;
  }
  server_.CountCloseTick();
  return TickEnd::kPump;
}

TickEnd covCommx::QuitTick() {
  FormCommX* form = form_;
  if (form == nullptr) return TickEnd::kQuiet;
  common::DebugOut("TimerQuit_Timer " + form->Caption(), common::kDebugLine, 0, debug_prefix_);
  form->LabelQ = form->TimerQuit.Tag;
  // A scanning port does not quit.
  if (counts_->scan.Value() > 0 || form->TimerScanForPhone.Enabled()) return TickEnd::kPump;
  const int32_t a = counts_->quit.Value();
  if (a > 0) {
    counts_->quit.Set(a - 1);
    return TickEnd::kPump;
  }
  form->AddText("QUIT TIMER !!!!", true);
  form->SetVisible(false);
  form->TimerQuit.SetEnabled(false);
  form->AddText("TimerQuit.Disabled", true);
  ClosePort();
  ExitMe();
  form->AddText("unload 7", true);
  form->ovCommXObj = nullptr;
  form->Unload();
  return TickEnd::kGone;
}

void covCommx::StopPhoneScan() {
  if (form_ == nullptr) return;
  form_->TimerScanForPhone.SetEnabled(false);
  counts_->scan.Clear();
}

void covCommx::DisableQuitTimer() {
  if (form_ == nullptr) return;
  form_->TimerQuit.SetEnabled(false);
  form_->AddText("TimerQuit.Disabled", true);
}

void covCommx::RestartQuitCountdown(const char* log_line) {
  if (form_ == nullptr) return;
  form_->TimerQuit.SetEnabled(false);
  counts_->quit.Set(quit_exe_after_);
  form_->TimerQuit.SetEnabled(true);
  form_->AddText(log_line, true);
}

QuitResult covCommx::StartQuit(QuitMode mode) {
  DebugLog("StartQuit");
  switch (mode) {
    case QuitMode::kRestartCountdown:
      RestartQuitCountdown("TimerQuit.Enabled 5");
      return QuitResult::kDone;
    case QuitMode::kQuitWhenIdle:
      unload_ = UnloadState::kQuitRequested;
      quit_exe_after_ = 1;
      if (form_ != nullptr) counts_->quit.Set(quit_exe_after_);
      if (state_ != ComState::kClosed && state_ != ComState::kOpen) return QuitResult::kNotYet;
      [[fallthrough]];
    case QuitMode::kQuitNow:
      unload_ = UnloadState::kUnloading;
      ClosePort();
      WindowLog(mode == QuitMode::kQuitWhenIdle ? "unload 2" : "unload 3");
      ExitMe();
      return QuitResult::kDone;
    case QuitMode::kEndProcess:
      server_.EndProcess(0);
      return QuitResult::kDone;
    default:
      return QuitResult::kDone;
  }
}

void covCommx::ExitMe() {
  DebugLog("Class_Terminate");
  if (form_ == nullptr && UnloadRequested()) return;  // ended already, no window to end
  if (caller_hwnd_ != 0)
    platform::PostMessage(caller_hwnd_, ovcomm::WM_ovCommTerminatedInd, form_hwnd_, 0);
  unload_ = UnloadState::kQuitRequested;
  FormCommX* form = form_;
  form_ = nullptr;  // released before the unload, so that unloading does not end us twice
  if (form != nullptr) {
    form->SetVisible(false);
    form->AddText("unload 1", true);
    counts_->close.Clear();
    counts_.reset();
    form->ClearTimers();
    form->AddText("unload 5", true);
    if (form->ovCommXObj == this) form->ovCommXObj = nullptr;
    form->Unload();
  }
  main_channel_.reset();
  // The requests still queued were posted to the window that just went. A
  // later 1361 for the port brings the object back with a new window, and
  // must not run them then: a second quit of the manager's device-removal
  // notice would end the new life at once.
  const int dropped = queue_.Clear();
  if (dropped > 0) DebugLog("requests dropped with the window: " + std::to_string(dropped));
  if (state_ > ComState::kClosed) ComClose(ovcomm::CloseMode::kNowNoDrain);
}

}  // namespace commx
