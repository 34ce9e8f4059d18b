/*
 * Drives one serial port on behalf of CommServer. ComState holds the port's state and is mirrored
 * on the status window formmsg. Opening, writing, reading and closing go through server_.serial(),
 * and reads pass through stray_. Requests from clients go into the queue and are started by the
 * window's TimerCheckQueue. Confirmations are posted to requesters, and any text goes through a
 * shared-memory channel. The close and quit countdowns run on the window's timers, so each
 * window-facing step is skipped when formmsg is null.
 */
#include "commserver/covcommx.h"

#include <algorithm>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/form_commx.h"
#include "commserver/receive_answer.h"
#include "platform/event_loop.h"
#include "platform/unicode.h"

namespace commx {

using ovcomm::CloseMode;
using ovcomm::PortKind;
using ovcomm::QuitMode;
using ovcomm::UnloadState;

// Moves through kStateNotInitialised to kStateClosed, so ComOpen, which refuses the first state,
// can open the port once construction is done.
covCommx::covCommx(CommServer& server) : server_(server) {
  ShowState(kStateNotInitialised);
  ShowState(kStateClosed);
}

covCommx::~covCommx() {
  // The process is ending: give the device back without draining it.
  if (ComState > kStateClosed && port_ > 0) server_.serial().Close(port_, true);
}

void covCommx::DebugLog(const std::string& text) {
  common::DebugOut(text, common::kDebugLine, 0, debug_prefix + " ");
}

void covCommx::WindowLog(const std::string& text) {
  if (formmsg != nullptr) formmsg->AddText(text, true);
}

void covCommx::ShowState(int32_t state) {
  ComState = state;
  if (formmsg != nullptr) formmsg->SetShapeStatus(state);
}

void covCommx::SetBaudrate(int32_t rate) {
  // While SpecialMode is 1, a zero rate is ignored and the earlier rate stays. Otherwise a zero
  // rate is stored, and ComOpen replaces it with 115200.
  if (rate == 0 && SpecialMode == 1) return;
  baudrate_ = rate;
  DebugLog("baudrate:" + std::to_string(rate));
  if (formmsg == nullptr) return;
  formmsg->LabelStatus = std::to_string(server_.LoadedForms().size());
  formmsg->AddText("Baudrate:" + std::to_string(rate), true);
  formmsg->LabelBaud = " " + std::to_string(rate);
}

// Divides the tick count by 1000, so 125500 ticks give 125.5. Queue entry times and Busy both use
// this unit.
double MonotonicSeconds() { return static_cast<double>(platform::TickCount()) / 1000.0; }

// A run counts as active only for 120 seconds after the stamp held in ProcessQueueIsActive. An
// older stamp is treated as stale, and a stamp of 0 means no run.
bool covCommx::Busy() const {
  if (ProcessQueueIsActive == 0) return false;
  return MonotonicSeconds() - ProcessQueueIsActive < 120;
}

void covCommx::MarkActivity() {
  // 0 means "never": a transfer at the clock's very start still counts.
  last_activity = std::max(MonotonicSeconds(), 1e-3);
}

void covCommx::PumpMessages() { platform::Pump(); }
void covCommx::SleepMs(int ms) { platform::Sleep(ms); }

void covCommx::ShowCom() {
  if (formmsg != nullptr) formmsg->ShowWindows(true);
}

void covCommx::HideCom() {
  if (formmsg != nullptr) formmsg->ShowWindows(false);
}

// The port number and log prefix are taken only on the first call, while port_ is 0. Every call
// still makes sure the main channel and a status window exist, and sets the caption from the
// argument.
int32_t covCommx::SetComPort(int32_t ComportNo) {
  if (port_ == 0) {
    port_ = ComportNo;
    debug_prefix = "[COM" + std::to_string(ComportNo) + "]";
    if (formmsg != nullptr) formmsg->DebugPrefix_ = debug_prefix;
  }
  if (!MemMappedFileMain) {
    MemMappedFileMain = OpenChannel(ovcomm::kMainChannel);
    MemMappedFileMain->CreateFile();
  }
  if (formmsg == nullptr) CreateStatusWindow();
  if (formmsg != nullptr) formmsg->SetCaption(ovcomm::ComName(ComportNo));
  return 0;
}

// If no window can be made, formmsg stays null and later window work is skipped. Otherwise the
// form points back here through ovCommXObj and starts its countdowns from QuitExeAfter and
// CloseAfter.
void covCommx::CreateStatusWindow() {
  FormCommX* form = server_.NewForm();
  if (form == nullptr) {
    DebugLog("CreateStatusWindow: no window could be created");
    return;
  }
  formmsg = form;
  formmsghwnd = form->hwnd();
  form->ovCommXObj = this;
  form->DebugPrefix_ = debug_prefix;
  // A new window brings an object that had ended back to life.
  UnloadMe = UnloadState::kNormal;
  form->LoadTimers();
  form->AddText("TimerQuit.Enabled 1", true);
  form->QuitCountdown.Set(QuitExeAfter);
  form->CloseCountdown.Set(CloseAfter);
  form->SetShapeStatus(ComState);
}

int32_t covCommx::ComOpen(bool modify) {
  // An open port is reopened only when modify is set, and a send or receive in progress returns 0
  // without touching the port.
  if (ComState == kStateNotInitialised || ComState == kStateOpening) return ovcomm::kErrBusy;
  if (ComState == kStateOpen && !modify) return 0;
  if (ComState == kStateSending || ComState == kStateReceiving) return 0;
  WindowLog("b:" + std::to_string(baudrate_));
  ShowState(kStateOpening);
  if (port_ <= 0) {
    ShowState(kStateClosed);
    return ovcomm::kErrNoPort;
  }
  if (baudrate_ == 0) SetBaudrate(115200);
  const std::string settings = "baud=" + std::to_string(baudrate_) + " parity=N data=8 stop=1";
  WindowLog("Open 2");
  const std::string name = ovcomm::ComName(port_);
  // The port kind is asked for only while it is still unknown, and only if the environment
  // supplies a classifier.
  if (ComPortType == PortKind::kUnknown && server_.env().port_kind)
    ComPortType = server_.env().port_kind(name);
  SerialLink& link = server_.serial();
  const int r = link.Open(port_, name, settings, modify, false);
  WindowLog("Open 3:" + std::to_string(r));
  int32_t result = 0;
  // An invalid-parameter result leaves the port counted as open but reports kErrSettings to the
  // caller.
  if (r == kErrorInvalidParameter) {
    ComState = kStateOpen;
    result = ovcomm::kErrSettings;
  } else if (r != 0) {
    ComState = kStateClosed;
    result = ovcomm::kErrOpenFailed;
    DebugLog("ComOpen failed: " + link.LastError(port_));
  } else {
    ComState = kStateOpen;
    uint32_t mask = 0;
    link.GetMask(port_, &mask);
    link.SetMask(port_, kEvErr | kEvRlsd);
    link.SetLine(port_, kLineRts, true);
    link.SetLine(port_, kLineDtr, true);
    link.SetMask(port_, kEvErr | kEvRlsd);
  }
  ShowState(ComState);
  return result;
}

// kWhenIdle does not close the port. It arms TimerClose with a fresh CloseAfter countdown and
// returns kCloseScheduled without changing ComState, and without a window it arms nothing. Any
// other mode closes at once, skipping the drain for kNowNoDrain.
int32_t covCommx::ComClose(CloseMode mode) {
  DebugLog("ComClose");
  int32_t result = kCloseScheduled;
  if (mode != CloseMode::kWhenIdle) {
    DoClose2(mode == CloseMode::kNowNoDrain);
    ComState = kStateClosed;
    result = kClosed;
  } else if (formmsg != nullptr) {
    formmsg->ovCommXObj = this;
    formmsg->TimerClose.SetInterval(kCountdownInterval);
    formmsg->CloseCountdown.Set(CloseAfter);
    formmsg->TimerClose.SetEnabled(true);
  }
  ShowState(ComState);
  return result;
}

void covCommx::DoClose2(bool fast) {
  if (port_ <= 0) return;
  WindowLog("Close");
  server_.serial().Close(port_, fast);
  // After the device is closed, each attached app other than the caller is told, with no text.
  IndicateToAttached(ovcomm::WM_ovCommClosedInd, "");
}

void covCommx::ClosePort() {
  DoClose2(false);
  ShowState(kStateClosed);
  if (formmsg != nullptr) formmsg->CloseCountdown.Set(CloseAfter);
}

int32_t covCommx::ComSend(const std::string& StringToSend) {
  if (ComState == kStateNotInitialised || ComState == kStateClosed) return ovcomm::kErrNotOpen;
  if (ComState != kStateOpen) return ovcomm::kErrBusy;
  // The idle-close timer is stopped for the whole write and rearmed with a fresh countdown
  // afterwards, so it cannot close the port mid-transfer.
  if (formmsg != nullptr) formmsg->TimerClose.SetEnabled(false);
  ShowState(kStateSending);
  stray_.BeforeSend(server_.serial(), port_, StringToSend);
  std::string shown = StringToSend;
  // Carriage returns are replaced by a marker only in the logged copy; the bytes written stay
  // unchanged.
  for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.replace(at, 1, "\xC2\xAB");
  WindowLog("< " + shown);
  const int w = server_.serial().Write(port_, StringToSend);
  WindowLog("send done");
  // Goes back to Open only if the state is still Sending; a state changed by another path during
  // the write is kept.
  if (ComState == kStateSending) ComState = kStateOpen;
  ShowState(ComState);
  if (formmsg != nullptr) {
    formmsg->CloseCountdown.Set(CloseAfter);
    formmsg->TimerClose.SetEnabled(true);
  }
  // Any nonzero write result becomes -1.
  return w == 0 ? 0 : -1;
}

int32_t covCommx::ComReceive(std::string* ReceivedString, int32_t timeout) {
  if (ComState == kStateNotInitialised || ComState == kStateClosed) return ovcomm::kErrNotOpen;
  if (ComState != kStateOpen) return ovcomm::kErrBusy;
  if (formmsg != nullptr) formmsg->TimerClose.SetEnabled(false);
  ShowState(kStateReceiving);
  // A negative timeout selects TimeOutReceive; Drain passes 0.
  if (timeout < 0) timeout = TimeOutReceive;
  WindowLog("do receive 2");
  *ReceivedString = stray_.Receive(server_.serial(), port_, timeout);
  // If an unload began during the wait, the port is marked Open and the call returns at once,
  // skipping the log and the timer rearm.
  if (UnloadMe != UnloadState::kNormal) {
    ComState = kStateOpen;
    return 0;
  }
  WindowLog("do receive 2 ok");
  // Only a non-empty answer counts as activity.
  if (!ReceivedString->empty()) MarkActivity();
  WindowLog("> " + *ReceivedString);
  if (formmsg != nullptr) {
    formmsg->CloseCountdown.Set(CloseAfter);
    formmsg->TimerClose.SetEnabled(true);
  }
  if (ComState == kStateReceiving) ComState = kStateOpen;
  ShowState(ComState);
  return 0;
}

int covCommx::ComSendReceive(const std::string& StringToSend, std::string* ReceivedString) {
  return ComSendReceive(StringToSend, ReceivedString, 0);
}

// The third argument is ignored. The receive runs only after a successful send, with activity
// marked and pending messages pumped in between. The send's error code is returned unchanged.
int32_t covCommx::ComSendReceive(const std::string& text, std::string* answer, int32_t) {
  int32_t r = ComSend(text);
  if (r == 0) {
    MarkActivity();
    platform::Pump();
    r = ComReceive(answer, -1);
  }
  return r;
}

// Throws away whatever a receive with a zero timeout returns.
void covCommx::Drain() {
  std::string discarded;
  ComReceive(&discarded, 0);
}

bool covCommx::CheckIfAnyAppAttached() { return server_.CheckIfAnyAppAttached(); }

void covCommx::DisableQuitTimer() {
  if (formmsg == nullptr) return;
  formmsg->TimerQuit.SetEnabled(false);
  formmsg->AddText("TimerQuit.Disabled", true);
}

void covCommx::StopPhoneScan() {
  if (formmsg == nullptr) return;
  formmsg->TimerScanForPhone.SetEnabled(false);
  formmsg->ScanCount.Clear();
}

void covCommx::RestartQuitCountdown(const char* log_line) {
  if (formmsg == nullptr) return;
  formmsg->TimerQuit.SetEnabled(false);
  formmsg->QuitCountdown.Set(QuitExeAfter);
  formmsg->TimerQuit.SetEnabled(true);
  formmsg->AddText(log_line, true);
}

// kQuitWhenIdle records the request and cuts the quit countdown to 1. While the port is neither
// closed nor open, it returns kQuitNotYet; otherwise it falls through to the immediate unload of
// kQuitNow.
int32_t covCommx::StartQuit(QuitMode mode) {
  DebugLog("StartQuit");
  switch (mode) {
    case QuitMode::kRestartCountdown:
      RestartQuitCountdown("TimerQuit.Enabled 5");
      return kQuitDone;
    case QuitMode::kQuitWhenIdle:
      UnloadMe = UnloadState::kQuitRequested;
      QuitExeAfter = 1;
      if (formmsg != nullptr) formmsg->QuitCountdown.Set(QuitExeAfter);
      if (ComState != kStateClosed && ComState != kStateOpen) return kQuitNotYet;
      [[fallthrough]];
    case QuitMode::kQuitNow:
      UnloadMe = UnloadState::kUnloading;
      ClosePort();
      WindowLog(mode == QuitMode::kQuitWhenIdle ? "unload 2" : "unload 3");
      ExitMe();
      return kQuitDone;
    case QuitMode::kEndProcess:
      // Without an exit_process handler, kEndProcess does nothing.
      if (server_.env().exit_process) server_.env().exit_process(0);
      return kQuitDone;
    default:
      return kQuitDone;
  }
}

void covCommx::ExitMe() {
  DebugLog("Class_Terminate");
  // With no window and an unload already under way, the object has already ended, so a second call
  // does nothing.
  if (formmsg == nullptr && UnloadMe != UnloadState::kNormal)
    return;  // ended already, no window to end
  // The caller learns of the end, together with the window's handle, before the window is
  // unloaded.
  if (Callerhwnd != 0)
    platform::PostMessage(Callerhwnd, ovcomm::WM_ovCommTerminatedInd, formmsghwnd, 0);
  UnloadMe = UnloadState::kQuitRequested;
  FormCommX* form = formmsg;
  formmsg = nullptr;  // released before the unload, so that unloading does not end us twice
  if (form != nullptr) {
    form->SetVisible(false);
    form->AddText("unload 1", true);
    form->ClearTimers();
    form->AddText("unload 5", true);
    // The form's back link is cleared only while it still points here.
    if (form->ovCommXObj == this) form->ovCommXObj = nullptr;
    form->Unload();
  }
  MemMappedFileMain.reset();
  // The port is closed last, without draining, if its state is above kStateClosed.
  if (ComState > kStateClosed) ComClose(CloseMode::kNowNoDrain);
}

int32_t covCommx::AddToQueue1(platform::HWND hwnd, uint32_t cmd, const std::string& StringToSend,
                              int32_t param1) {
  QueueEntry entry;
  entry.cmd = cmd;
  entry.hwnd = hwnd;
  entry.text = StringToSend;
  entry.param = param1;
  AddToQueue(entry);
  return 0;
}

void covCommx::AddToQueue(const QueueEntry& entry) {
  // A true result means the ring is now full and the next store will overwrite the oldest entry;
  // this entry is stored either way.
  if (queue.Store(entry, MonotonicSeconds())) DebugLog("Queue to small!!!");
  // When no queue run is active, the check timer is armed at kQueueSoonInterval to start one;
  // without a window, nothing is armed here.
  if (ProcessQueueIsActive == 0 && formmsg != nullptr) {
    formmsg->TimerCheckQueue.SetInterval(kQueueSoonInterval);
    formmsg->TimerCheckQueue.SetEnabled(true);
  }
}

int32_t covCommx::MsgCommSend(platform::HWND hwnd, uint32_t msg, int32_t lp) {
  DebugLog("MsgCommOpen");
  // Only attached apps are served. The lParam holds an offset and a length in that app's input
  // channel, and both are checked against kChannelSize before reading. Any failure, or an empty
  // text, queues nothing and still returns 0.
  const int a = server_.GetAttachedAppIndex(hwnd);
  if (a < 0) return 0;
  const ovcomm::TextRef ref = ovcomm::UnpackTextRef(lp);
  if (!ovcomm::IsReadableTextRef(ref, ovcomm::kChannelSize)) return 0;
  common::cMemMappedFile* input = server_.attached[static_cast<size_t>(a)].input.get();
  std::u16string text;
  if (input == nullptr ||
      input->MemRead(static_cast<int32_t>(ref.offset), static_cast<int32_t>(ref.length), text) != 0)
    return 0;
  // Serial data is one byte per character; a character above 255 cannot
  // reach a device and goes as "?".
  std::string command;
  platform::Utf16ToBytes(text, &command);
  if (!command.empty() && formmsg != nullptr) formmsg->AddToQueue(hwnd, msg, command, 0);
  return 0;
}

int32_t covCommx::SendCfmInd(platform::HWND hwnd, uint32_t cfm, platform::HWND SenderhWnd,
                             int32_t param1, const std::string& StringToSend) {
  DebugLog("SendCfmInd");
  // Handles 0 and -1 receive nothing.
  if (hwnd == 0 || hwnd == -1) return 0;
  if (StringToSend.empty()) {
    // Without text, param1 goes out directly as the lParam.
    platform::PostMessage(hwnd, cfm, SenderhWnd, param1);
    return 0;
  }
  common::cMemMappedFile* channel = nullptr;
  // The caller gets its text in the main channel, which is created on demand; attached apps get
  // theirs in their output channel. For an unknown handle the channel stays null, so kErrNothing
  // is posted.
  if (hwnd == Callerhwnd) {
    if (!MemMappedFileMain) {
      MemMappedFileMain = OpenChannel(ovcomm::kMainChannel);
      MemMappedFileMain->CreateFile();
    }
    channel = MemMappedFileMain.get();
  } else {
    const int a = server_.GetAttachedAppIndex(hwnd);
    if (a >= 0) channel = server_.attached[static_cast<size_t>(a)].output.get();
  }
  // A text that cannot be written gets "nothing written" instead of a
  // reference to some other text.
  int32_t lparam = ovcomm::kErrNothing;
  // The text is cut to a third of the channel, and to no more than kMaxTextChars, before it is
  // written.
  size_t piece = static_cast<size_t>(ovcomm::kChannelSize) / 3;
  if (piece > ovcomm::kMaxTextChars) piece = ovcomm::kMaxTextChars;
  if (channel != nullptr &&
      channel->MemWrite(platform::BytesToUtf16(StringToSend.substr(0, piece))) == 0) {
    const auto ref = ovcomm::PackTextRef(static_cast<uint32_t>(channel->LastWritePos()),
                                         static_cast<uint32_t>(channel->LastWriteLength()));
    // When PackTextRef yields no value for this position and length, kErrNothing stays as the
    // lParam.
    if (ref) lparam = *ref;
  }
  platform::PostMessage(hwnd, cfm, SenderhWnd, lparam);
  return 0;
}

void covCommx::IndicateToAttached(uint32_t cfm, const std::string& text) {
  for (size_t i = 0; i < server_.attached.size(); ++i) {
    const platform::HWND h = server_.attached[i].hwnd;
    // Empty slots and the caller are skipped, and each notice names the status window as its
    // sender.
    if (h != 0 && h != Callerhwnd) SendCfmInd(h, cfm, formmsghwnd, 0, text);
  }
}

}  // namespace commx
