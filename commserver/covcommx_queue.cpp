// The port object's queue run: requests are executed one at a time from the
// window's TimerCheckQueue, never inside the message handler. Each execution
// ends done (the next entry follows), delayed (tried again at the next tick,
// dropped after 4 s) or leave (a quit was carried out).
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
double Now() { return MonotonicSeconds(); }
constexpr double kMaxAgeSeconds = 30;   // older entries are dropped unanswered
constexpr double kMaxDelaySeconds = 4;  // a delayed entry older than this is dropped
}  // namespace

int32_t covCommx::ProcessQueue() {
  if (QueueRunActive()) {
    DebugLog("ProcessQueue: a run is active");
    return kOk;
  }
  while (true) {
    // An entry still executing in an outer frame keeps the queue where it is.
    if (entry_in_progress_ >= 0) return kOk;
    if (!queue_.HeadPending() || form_ == nullptr) break;
    PauseQuitCountdownForRun();
    BeginQueueRun();

    // A copy: nested handlers may store into the ring while this one runs.
    QueueEntry entry = queue_.Head();
    const double age = std::fabs(Now() - entry.time);
    const Outcome outcome = age > kMaxAgeSeconds ? Outcome::kDone : Execute(entry);
    if (outcome == Outcome::kDone) {
      FinishEntry(entry);
      continue;
    }
    if (outcome == Outcome::kDelayed) {
      PostponeEntry(entry);
    } else {
      LeaveAfterQuit(entry);
    }
    return kOk;
  }
  if (form_ != nullptr && !form_->TimerQuit.Enabled() && !CheckRunning()) {
    RestartQuitCountdown("TimerQuit.Enabled 4");
    ShowQueueIndices();
  }
  EndQueueRun();
  platform::Pump();
  return kOk;
}

// No quit countdown while commands run.
void covCommx::PauseQuitCountdownForRun() {
  form_->TimerCheckQueue.SetEnabled(false);
  if (form_->TimerQuit.Enabled()) {
    form_->TimerQuit.SetEnabled(false);
    form_->AddText("TimerQuit.Disabled", true);
  }
  ShowQueueIndices();
}

void covCommx::ShowQueueIndices() {
  form_->LabelQueue =
      std::to_string(queue_.ReadIndex()) + " " + std::to_string(queue_.WriteIndex());
}

void covCommx::BeginQueueRun() {
  if (QueueRunActive()) DebugLog(" ProcessQueueIsActive !!!!");
  // 0 means "no run": a run starting at the clock's very start still counts.
  queue_run_started_ = std::max(Now(), 1e-3);
}

void covCommx::FinishEntry(const QueueEntry& entry) {
  last_entry_ = entry;
  queue_.DropHeadIf(entry.serial);
  DebugLog(" process next cmd");
  EndQueueRun();
  entry_in_progress_ = -1;
  last_entry_.cmd = 0;
  platform::Pump();
}

// Tried again at the next tick, unless it has waited too long (a quit
// request always waits).
void covCommx::PostponeEntry(const QueueEntry& entry) {
  DebugLog(" cmd delayed");
  if (entry.cmd != WM_ovCommQuit && std::fabs(Now() - entry.time) > kMaxDelaySeconds)
    queue_.DropHeadIf(entry.serial);
  entry_in_progress_ = -1;
  if (form_ != nullptr) form_->TimerCheckQueue.SetEnabled(true);
  EndQueueRun();
}

// The quit request is removed, so that it does not run again at every tick
// (or after the object was given a new window).
void covCommx::LeaveAfterQuit(const QueueEntry& entry) {
  queue_.DropHeadIf(entry.serial);
  if (form_ != nullptr) {
    form_->TimerCheckQueue.SetEnabled(true);
    if (!CheckRunning()) RestartQuitCountdown("TimerQuit.Enabled 4");
  }
  EndQueueRun();
}

void covCommx::AwaitOwedAnswer() {
  if (!stray_.answer_owed() || state_ != ComState::kOpen) return;
  // Busy meanwhile, as during a send: nested handlers leave the port alone.
  PauseCloseCountdown();
  ShowState(ComState::kSending);
  stray_.AwaitOwedAnswer(server_.serial(), port_);
  if (state_ == ComState::kSending) ShowState(ComState::kOpen);
}

// A port whose rate is known opens at it; otherwise every rate is probed.
int32_t covCommx::OpenOrProbe() {
  return baudrate_ != 0 ? ComOpen(false) : CheckResultOnWire(CheckComm(CheckForce::kFullProbe));
}

covCommx::Outcome covCommx::Execute(QueueEntry& entry) {
  auto reply = [&](uint32_t cfm, int32_t value) {
    SendCfmInd(entry.hwnd, cfm, form_hwnd_, value, "");
  };
  const bool transferring = state_ == ComState::kSending || state_ == ComState::kReceiving;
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
    case WM_ovCommCheckComm:
      return ExecuteCheck(entry);
    case WM_ovCommSetTimeout:
      receive_timeout_ms_ = entry.param;
      reply(WM_ovCommSetTimeoutCfm, kOk);
      return Outcome::kDone;
    case WM_ovCommQuit: {
      const QuitResult q = StartQuit(static_cast<QuitMode>(entry.param));
      reply(WM_ovCommQuitCfm, kOk);
      return q == QuitResult::kDone ? Outcome::kLeave : Outcome::kDelayed;
    }
    case WM_ovCommSetCloseAfter:
      close_after_ = entry.param;
      if (form_ != nullptr) counts_->close.Set(entry.param);
      reply(WM_ovCommSetCloseAfterCfm, kOk);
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
      SetSpecialMode(static_cast<SpecialMode>(entry.param));
      reply(WM_ovCommSetSpecialModeCfm, kOk);
      return Outcome::kDone;
    case WM_ovCommGetSpecialMode:
      reply(WM_ovCommGetSpecialModeCfm, static_cast<int32_t>(special_mode_));
      return Outcome::kDone;
    case WM_ovCommStopScan:
      StopPhoneScan();
      reply(WM_ovCommStopScanCfm, kOk);
      return Outcome::kDone;
    default:
      return Outcome::kDelayed;
  }
}

covCommx::Outcome covCommx::ExecuteOpen(QueueEntry& entry) {
  if (state_ == ComState::kNotInitialised || state_ == ComState::kOpening) return Outcome::kDelayed;
  if (state_ != ComState::kClosed) {
    SendCfmInd(entry.hwnd, WM_ovCommOpenCfm, form_hwnd_, kOk, "");
    return Outcome::kDone;
  }
  MarkInProgress();
  const int32_t t = OpenOrProbe();
  if (t == kErrBusy) return Outcome::kDelayed;
  if (t == kOk) StopPhoneScan();
  SendCfmInd(entry.hwnd, WM_ovCommOpenCfm, form_hwnd_, t, "");
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteClose(QueueEntry& entry) {
  const auto mode = static_cast<CloseMode>(entry.param);
  if (mode == CloseMode::kWhenIdle) {
    if (state_ == ComState::kNotInitialised || state_ == ComState::kClosed) {
      SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, form_hwnd_, kOk, "");
      return Outcome::kDone;
    }
    if (state_ != ComState::kOpen) {
      SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, form_hwnd_, kErrBusy, "");
      return Outcome::kDelayed;
    }
  }
  MarkInProgress();
  const CloseResult g = ComClose(mode);
  SendCfmInd(entry.hwnd, WM_ovCommCloseCfm, form_hwnd_, g == CloseResult::kClosed ? kOk : kErrBusy,
             "");
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteSend(QueueEntry& entry) {
  int32_t t = kOk;
  if (state_ == ComState::kClosed) t = OpenOrProbe();
  if (t == kOk) StopPhoneScan();
  if (state_ == ComState::kNotInitialised || state_ == ComState::kClosed)
    return Outcome::kDone;  // the open failed: nothing to answer with
  if (state_ != ComState::kOpen) return Outcome::kDelayed;
  MarkInProgress();
  platform::Pump();
  AwaitOwedAnswer();
  const int32_t h = ComSend(entry.text);
  platform::Pump();
  SendCfmInd(entry.hwnd, WM_ovCommSendCfm, form_hwnd_, h, "");
  if (entry.cmd == WM_ovCommSendReceive && h == kOk) {
    // The command is out: should the receive have to wait (a handler
    // nested in the pumps closed or re-probed the port), the entry is
    // tried again as a receive, never as a second send.
    entry.cmd = WM_ovCommReceive;
    queue_.RetypeHeadIf(entry.serial, WM_ovCommReceive);
    return ExecuteReceive(entry);
  }
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteReceive(QueueEntry& entry) {
  if (state_ != ComState::kOpen) return Outcome::kDelayed;
  WindowLog("do receive");
  std::string answer;
  const int32_t r = ComReceive(&answer, kWaitTimeOutReceive);
  if (r == kOk) stray_.NoteClientAnswer(answer);
  WindowLog("receive end");
  SendCfmInd(entry.hwnd, WM_ovCommReceiveCfm, form_hwnd_, r, answer);
  return Outcome::kDone;
}

covCommx::Outcome covCommx::ExecuteCheck(QueueEntry& entry) {
  if (state_ != ComState::kClosed && state_ != ComState::kOpen) return Outcome::kDelayed;
  DebugLog("WM_ovCommCheckComm");
  DebugLog("CheckComm: 3");
  MarkInProgress();
  unload_ = UnloadState::kNormal;
  if (CheckComm(CheckForce::kAlways) == CheckResult::kIdentified) StopPhoneScan();
  SendCfmInd(entry.hwnd, WM_ovCommCheckCommCfm, form_hwnd_, kOk, "");
  return Outcome::kDone;
}

}  // namespace commx
