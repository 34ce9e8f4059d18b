// The port object's queue run: requests are executed one at a time from the
// window's TimerCheckQueue, never inside the message handler.
#include <algorithm>
#include <cmath>

#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/event_loop.h"

namespace commx {

using namespace ovcomm;

namespace {
// Every age in the queue is measured on the monotonic clock.
double Now() { return MonotonicSeconds(); }
}  // namespace

// Always returns 0. ProcessQueueIsActive refuses a nested run started by a timer tick or handler
// inside a transfer's pumps.
int32_t covCommx::ProcessQueue() {
  if (ProcessQueueIsActive != 0) {
    DebugLog("ProcessQueue: a run is active");
    return 0;
  }
  while (true) {
    // An execution further out has not finished (its ring index is recorded), so nothing runs
    // inside it.
    if (entry_in_progress >= 0) return 0;
    if (!queue.HeadPending() || formmsg == nullptr) break;
    FormCommX* form = formmsg;
    // The queue timer and the quit countdown stop during a run. Each way out below re-enables the
    // timer or restarts the countdown.
    form->TimerCheckQueue.SetEnabled(false);
    if (form->TimerQuit.Enabled()) {
      form->TimerQuit.SetEnabled(false);
      form->AddText("TimerQuit.Disabled", true);
    }
    form->LabelQueue = std::to_string(queue.ReadIndex()) + " " + std::to_string(queue.WriteIndex());
    if (ProcessQueueIsActive != 0) DebugLog(" ProcessQueueIsActive !!!!");
    // 0 means "no run": a run starting at midnight sharp still counts.
    ProcessQueueIsActive = std::max(Now(), 1e-3);

    // A copy: nested handlers may store into the ring while this one runs.
    QueueEntry entry = queue.Head();
    // A request more than 30 s old counts as done without running and without any confirmation.
    // For example, one stored at 100.0 and reached at 131.0 has age 31 and is dropped.
    const double age = std::fabs(Now() - entry.time);
    const Outcome outcome = age > 30 ? Outcome::kDone : Execute(entry);

    if (outcome == Outcome::kDone) {
      last_entry = entry;
      // DropHeadIf removes the head only if its serial still matches, so an entry that nested
      // handlers have replaced meanwhile is kept.
      queue.DropHeadIf(entry.serial);
      DebugLog(" process next cmd");
      ProcessQueueIsActive = 0;
      entry_in_progress = -1;
      last_entry.cmd = 0;
      // Pumping between requests lets clients' messages in before the next head is taken.
      platform::Pump();
      continue;
    }
    if (outcome == Outcome::kDelayed) {
      DebugLog(" cmd delayed");
      // A delayed request is retried at later ticks. After 4 s it is dropped, except a quit. For
      // example, one queued at 10.0 and delayed at 14.5 is removed.
      if (entry.cmd != WM_ovCommQuit && std::fabs(Now() - entry.time) > 4)
        queue.DropHeadIf(entry.serial);
      entry_in_progress = -1;
      if (formmsg != nullptr) formmsg->TimerCheckQueue.SetEnabled(true);
      ProcessQueueIsActive = 0;
      return 0;
    }
    // Leave, after a quit request was carried out. The request is removed,
    // so that it does not run again at every tick (or after the object was
    // given a new window).
    queue.DropHeadIf(entry.serial);
    if (formmsg != nullptr) {
      formmsg->TimerCheckQueue.SetEnabled(true);
      // The quit countdown restarts after a leave unless a check is running (SpecialMode 1).
      if (SpecialMode != 1) RestartQuitCountdown("TimerQuit.Enabled 4");
    }
    ProcessQueueIsActive = 0;
    return 0;
  }
  // With the queue empty, the quit countdown resumes unless a check is running, so an idle object
  // ends after QuitExeAfter seconds.
  if (formmsg != nullptr && !formmsg->TimerQuit.Enabled() && SpecialMode != 1) {
    RestartQuitCountdown("TimerQuit.Enabled 4");
    formmsg->LabelQueue =
        std::to_string(queue.ReadIndex()) + " " + std::to_string(queue.WriteIndex());
  }
  ProcessQueueIsActive = 0;
  platform::Pump();
  return 0;
}

void covCommx::AwaitOwedAnswer() {
  // This runs only when stray_ says an earlier command's answer is still owed and the port is
  // open.
  if (!stray_.answer_owed() || ComState != kStateOpen) return;
  // Busy meanwhile, as during a send: nested handlers leave the port alone.
  if (formmsg != nullptr) formmsg->TimerClose.SetEnabled(false);
  ShowState(kStateSending);
  stray_.AwaitOwedAnswer(server_.serial(), port_);
  // A nested handler may have changed the state meanwhile; only a state still at kStateSending
  // goes back to open.
  if (ComState == kStateSending) ShowState(kStateOpen);
}

// A known rate is opened directly. Without one, a full probe runs and its CheckResult is turned
// into a wire code for the confirmation.
int32_t covCommx::OpenOrProbe() {
  return baudrate_ != 0 ? ComOpen(false)
                        : ovcomm::CheckResultOnWire(CheckComm(ovcomm::CheckForce::kFullProbe));
}

covCommx::Outcome covCommx::Execute(QueueEntry& entry) {
  auto reply = [&](uint32_t cfm, int32_t value) {
    SendCfmInd(entry.hwnd, cfm, formmsghwnd, value, "");
  };
  // Changing the port or the special mode waits while a send or receive is under way.
  const bool transferring = ComState == kStateSending || ComState == kStateReceiving;
  switch (entry.cmd) {
    case WM_ovCommOpen:
      return ExecuteOpen(entry);
    case WM_ovCommClose:
      return ExecuteClose(entry);
    case WM_ovCommSend:
    case WM_ovCommSendReceive:
      return ExecuteSend(entry);
    case WM_ovCommReceive:
      return ExecuteReceive(entry);
    case WM_ovCommSetTimeout:
      TimeOutReceive = entry.param;
      reply(WM_ovCommSetTimeoutCfm, 0);
      return Outcome::kDone;
    case WM_ovCommQuit: {
      const int32_t q = StartQuit(entry.param);
      reply(WM_ovCommQuitCfm, 0);
      // A quit that cannot finish yet is retried; the 4 s age limit never drops it.
      return q == kQuitDone ? Outcome::kLeave : Outcome::kDelayed;
    }
    case WM_ovCommSetCloseAfter:
      CloseAfter = entry.param;
      if (formmsg != nullptr) formmsg->CloseCountdown.Set(entry.param);
      reply(WM_ovCommSetCloseAfterCfm, 0);
      return Outcome::kDone;
    case WM_ovCommSetPort:
      if (transferring) return Outcome::kDelayed;
      reply(WM_ovCommSetPortCfm, SetComPort(entry.param));
      return Outcome::kDone;
    case WM_ovCommGetPort:
      reply(WM_ovCommGetPortCfm, port_);
      return Outcome::kDone;
    case WM_ovCommSetSpecialMode:
      if (transferring) return Outcome::kDelayed;
      SpecialMode = entry.param;
      reply(WM_ovCommSetSpecialModeCfm, 0);
      return Outcome::kDone;
    case WM_ovCommGetSpecialMode:
      reply(WM_ovCommGetSpecialModeCfm, SpecialMode);
      return Outcome::kDone;
    case WM_ovCommCheckComm: {
      // A check waits while the port is opening, sending or receiving.
      if (ComState != kStateClosed && ComState != kStateOpen) return Outcome::kDelayed;
      DebugLog("WM_ovCommCheckComm");
      DebugLog("CheckComm: 3");
      // Recording the entry makes a ProcessQueue nested in the check's pumps return at once.
      entry_in_progress = queue.ReadIndex();
      UnloadMe = ovcomm::UnloadState::kNormal;
      if (CheckComm(ovcomm::CheckForce::kAlways) == ovcomm::CheckResult::kIdentified)
        StopPhoneScan();
      reply(WM_ovCommCheckCommCfm, 0);
      return Outcome::kDone;
    }
    case WM_ovCommStopScan:
      StopPhoneScan();
      reply(WM_ovCommStopScanCfm, 0);
      return Outcome::kDone;
    // An unknown command is retried and dropped by the 4 s rule.
    default:
      return Outcome::kDelayed;
  }
}

covCommx::Outcome covCommx::ExecuteOpen(QueueEntry& entry) {
  // While the port is not initialised or is opening, the open waits for a later tick.
  if (ComState == kStateNotInitialised || ComState == kStateOpening) return Outcome::kDelayed;
  if (ComState == kStateClosed) {
    entry_in_progress = queue.ReadIndex();
    const int32_t t = OpenOrProbe();
    // kErrBusy from the open or probe retries the request instead of answering it.
    if (t == kErrBusy) return Outcome::kDelayed;
    if (t == 0) StopPhoneScan();
    SendCfmInd(entry.hwnd, WM_ovCommOpenCfm, formmsghwnd, t, "");
    return Outcome::kDone;
  }
  SendCfmInd(entry.hwnd, WM_ovCommOpenCfm, formmsghwnd, 0, "");
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteClose(QueueEntry& entry) {
  // Mode 0 on a port that is not open answers 0 at once.
  if (entry.param == 0 && (ComState == kStateNotInitialised || ComState == kStateClosed)) {
    SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, formmsghwnd, 0, "");
    return Outcome::kDone;
  }
  // Mode 0 during a transfer or an open answers kErrBusy and is retried at a later tick.
  if (entry.param == 0 && ComState != kStateOpen) {
    SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, formmsghwnd, kErrBusy, "");
    return Outcome::kDelayed;
  }
  entry_in_progress = queue.ReadIndex();
  // Every other mode goes to ComClose whatever the state; only kClosed is confirmed as 0.
  const int32_t g = ComClose(entry.param);
  SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, formmsghwnd, g == kClosed ? 0 : kErrBusy, "");
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteSend(QueueEntry& entry) {
  int32_t t = 0;
  // t stays 0 when the port is not closed, so StopPhoneScan runs for those sends too.
  if (ComState == kStateClosed) t = OpenOrProbe();
  if (t == 0) StopPhoneScan();
  if (ComState == kStateOpen) {
    entry_in_progress = queue.ReadIndex();
    // Pumping before the send lets pending messages in; AwaitOwedAnswer then keeps an earlier
    // command's answer from being read as this one's.
    platform::Pump();
    AwaitOwedAnswer();
    const int32_t h = ComSend(entry.text);
    platform::Pump();
    SendCfmInd(entry.hwnd, WM_ovCommSendCfm, formmsghwnd, h, "");
    if (entry.cmd == WM_ovCommSendReceive && h == 0) {
      // The command is out: should the receive have to wait (a handler
      // nested in the pumps closed or re-probed the port), the entry is
      // tried again as a receive, never as a second send.
      entry.cmd = WM_ovCommReceive;
      queue.RetypeHeadIf(entry.serial, WM_ovCommReceive);
      return ExecuteReceive(entry);
    }
    return Outcome::kDone;
  }
  // A port that could not be opened ends the request without a send confirmation. Other states
  // retry it.
  if (ComState == kStateNotInitialised || ComState == kStateClosed) return Outcome::kDone;
  return Outcome::kDelayed;
}

covCommx::Outcome covCommx::ExecuteReceive(QueueEntry& entry) {
  if (ComState != kStateOpen) return Outcome::kDelayed;
  WindowLog("do receive");
  std::string answer;
  // -1 waits TimeOutReceive.
  const int32_t r = ComReceive(&answer, -1);
  // Only a successful answer is handed to stray_, which separates the client's answer from
  // unsolicited lines.
  if (r == 0) stray_.NoteClientAnswer(answer);
  WindowLog("receive end");
  SendCfmInd(entry.hwnd, WM_ovCommReceiveCfm, formmsghwnd, r, answer);
  return Outcome::kDone;
}

}  // namespace commx
