// The port object's window, and its port: open, close, send, receive.
#include "commserver/covcommx.h"

#include <algorithm>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/form_commx.h"
#include "commserver/receive_answer.h"
#include "platform/event_loop.h"

namespace commx {

using ovcomm::CloseMode;
using ovcomm::PortKind;
using ovcomm::UnloadState;

double MonotonicSeconds() { return static_cast<double>(platform::TickCount()) / 1000.0; }

covCommx::covCommx(CommServer& server) : server_(server) {
  ShowState(ComState::kNotInitialised);
  ShowState(ComState::kClosed);
}

covCommx::~covCommx() { GiveBackDevice(); }

void covCommx::GiveBackDevice() {
  // The process is ending: give the device back without draining it.
  if (state_ > ComState::kClosed && port_ > 0) server_.serial().Close(port_, true);
  state_ = ComState::kClosed;
}

void covCommx::DebugLog(const std::string& text) {
  common::DebugOut(text, common::kDebugLine, 0, debug_prefix_ + " ");
}

void covCommx::WindowLog(const std::string& text) {
  if (form_ != nullptr) form_->AddText(text, true);
}

void covCommx::ShowState(ComState state) {
  state_ = state;
  if (form_ != nullptr) form_->SetShapeStatus(state);
}

void covCommx::SetBaudrate(int32_t rate) {
  if (rate == 0 && CheckRunning()) return;
  baudrate_ = rate;
  DebugLog("baudrate:" + std::to_string(rate));
  if (form_ == nullptr) return;
  form_->LabelStatus = std::to_string(server_.LoadedForms().size());
  form_->AddText("Baudrate:" + std::to_string(rate), true);
  form_->LabelBaud = " " + std::to_string(rate);
}

void covCommx::DeterminePortType() {
  if (port_kind_ == PortKind::kUnknown && server_.env().port_kind)
    port_kind_ = server_.env().port_kind(ovcomm::ComName(port_));
}

bool covCommx::Busy() const {
  if (!QueueRunActive()) return false;
  return MonotonicSeconds() - queue_run_started_ < 120;
}

void covCommx::MarkActivity() {
  // 0 means "never": a transfer at the clock's very start still counts.
  last_activity_ = std::max(MonotonicSeconds(), 1e-3);
}

void covCommx::PumpMessages() { platform::Pump(); }
void covCommx::SleepMs(int ms) { platform::Sleep(ms); }

// --- the window ---

void covCommx::ShowCom() {
  if (form_ != nullptr) form_->ShowWindows(true);
}

void covCommx::HideCom() {
  if (form_ != nullptr) form_->ShowWindows(false);
}

void covCommx::PlaceWindow(int left) {
  if (form_ != nullptr) form_->SetLeft(left);
}

covCommx::WindowCounts::WindowCounts(FormCommX& form)
    : first_check(form.TimerInit),
      scan(form.TimerScanForPhone),
      quit(form.TimerQuit),
      close(form.TimerClose) {}

int32_t covCommx::ScanCount() const { return counts_ ? counts_->scan.Value() : 0; }

void covCommx::SetScanCount(int32_t count) {
  if (form_ != nullptr) counts_->first_check.Set(count);
}

void covCommx::ArmFirstCheck() {
  if (form_ != nullptr) form_->TimerInit.SetEnabled(true);
}

common::cMemMappedFile* covCommx::MainChannel() {
  if (!main_channel_) {
    main_channel_ = OpenChannel(ovcomm::kMainChannel);
    main_channel_->CreateFile();
  }
  return main_channel_.get();
}

int32_t covCommx::SetComPort(int32_t ComportNo) {
  if (port_ == 0) {
    port_ = ComportNo;
    debug_prefix_ = "[COM" + std::to_string(ComportNo) + "]";
    if (form_ != nullptr) form_->DebugPrefix_ = debug_prefix_;
  }
  MainChannel();
  if (form_ == nullptr) CreateStatusWindow();
  if (form_ != nullptr) form_->SetCaption(ovcomm::ComName(ComportNo));
  return ovcomm::kOk;
}

void covCommx::CreateStatusWindow() {
  FormCommX* form = server_.NewForm();
  if (form == nullptr) {
    DebugLog("CreateStatusWindow: no window could be created");
    return;
  }
  form_ = form;
  counts_ = std::make_unique<WindowCounts>(*form);
  form_hwnd_ = form->hwnd();
  form->ovCommXObj = this;
  form->DebugPrefix_ = debug_prefix_;
  // A new window brings an object that had ended back to life.
  unload_ = UnloadState::kNormal;
  form->LoadTimers();
  form->AddText("TimerQuit.Enabled 1", true);
  counts_->quit.Set(quit_exe_after_);
  counts_->close.Set(close_after_);
  form->SetShapeStatus(state_);
}

// --- open and close ---

int32_t covCommx::ComOpen(bool modify) {
  switch (state_) {
    case ComState::kNotInitialised:
    case ComState::kOpening:
      return ovcomm::kErrBusy;
    case ComState::kOpen:
      if (!modify) return ovcomm::kOk;
      break;
    case ComState::kSending:
    case ComState::kReceiving:
      return ovcomm::kOk;
    case ComState::kClosed:
      break;
  }
  WindowLog("b:" + std::to_string(baudrate_));
  ShowState(ComState::kOpening);
  if (port_ <= 0) {
    ShowState(ComState::kClosed);
    return ovcomm::kErrNoPort;
  }
  if (baudrate_ == 0) SetBaudrate(kDefaultOpenRate);
  const std::string settings = "baud=" + std::to_string(baudrate_) + " parity=N data=8 stop=1";
  WindowLog("Open 2");
  DeterminePortType();
  SerialLink& link = server_.serial();
  const int r = link.Open(port_, ovcomm::ComName(port_), settings, modify, false);
  WindowLog("Open 3:" + std::to_string(r));
  int32_t result = ovcomm::kOk;
  if (r == kErrorInvalidParameter) {
    state_ = ComState::kOpen;
    result = ovcomm::kErrSettings;
  } else if (r != 0) {
    state_ = ComState::kClosed;
    result = ovcomm::kErrOpenFailed;
    DebugLog("ComOpen failed: " + link.LastError(port_));
  } else {
    state_ = ComState::kOpen;
    uint32_t mask = 0;
    link.GetMask(port_, &mask);
    link.SetMask(port_, kEvErr | kEvRlsd);
    link.SetLine(port_, kLineRts, true);
    link.SetLine(port_, kLineDtr, true);
    link.SetMask(port_, kEvErr | kEvRlsd);
  }
  ShowState(state_);
  return result;
}

CloseResult covCommx::ComClose(CloseMode mode) {
  DebugLog("ComClose");
  CloseResult result = CloseResult::kScheduled;
  if (mode != CloseMode::kWhenIdle) {
    DoClose2(mode == CloseMode::kNowNoDrain);
    state_ = ComState::kClosed;
    result = CloseResult::kClosed;
  } else if (form_ != nullptr) {
    form_->ovCommXObj = this;
    form_->TimerClose.SetInterval(kCountdownInterval);
    counts_->close.Set(close_after_);
    form_->TimerClose.SetEnabled(true);
  }
  ShowState(state_);
  return result;
}

void covCommx::DoClose2(bool fast) {
  if (port_ <= 0) return;
  WindowLog("Close");
  server_.serial().Close(port_, fast);
  IndicateToAttached(ovcomm::WM_ovCommClosedInd, "");
}

void covCommx::ClosePort() {
  DoClose2(false);
  ShowState(ComState::kClosed);
  if (form_ != nullptr) counts_->close.Set(close_after_);
}

// --- transfers ---

// No idle close in the middle of a transfer.
void covCommx::PauseCloseCountdown() {
  if (form_ != nullptr) form_->TimerClose.SetEnabled(false);
}

void covCommx::RestartCloseCountdown() {
  if (form_ == nullptr) return;
  counts_->close.Set(close_after_);
  form_->TimerClose.SetEnabled(true);
}

int32_t covCommx::ComSend(const std::string& StringToSend) {
  if (state_ == ComState::kNotInitialised || state_ == ComState::kClosed)
    return ovcomm::kErrNotOpen;
  if (state_ != ComState::kOpen) return ovcomm::kErrBusy;
  PauseCloseCountdown();
  ShowState(ComState::kSending);
  stray_.BeforeSend(server_.serial(), port_, StringToSend);
  std::string shown = StringToSend;
  for (size_t at; (at = shown.find('\r')) != std::string::npos;) shown.replace(at, 1, "\xC2\xAB");
  WindowLog("< " + shown);
  const int w = server_.serial().Write(port_, StringToSend);
  WindowLog("send done");
  if (state_ == ComState::kSending) state_ = ComState::kOpen;
  ShowState(state_);
  RestartCloseCountdown();
  return w == 0 ? ovcomm::kOk : ovcomm::kErrNothing;
}

int32_t covCommx::ComReceive(std::string* ReceivedString, int32_t timeout) {
  if (state_ == ComState::kNotInitialised || state_ == ComState::kClosed)
    return ovcomm::kErrNotOpen;
  if (state_ != ComState::kOpen) return ovcomm::kErrBusy;
  PauseCloseCountdown();
  ShowState(ComState::kReceiving);
  if (timeout < kReadOnce) timeout = receive_timeout_ms_;
  WindowLog("do receive 2");
  *ReceivedString = stray_.Receive(server_.serial(), port_, timeout);
  if (UnloadRequested()) {
    state_ = ComState::kOpen;
    return ovcomm::kOk;
  }
  WindowLog("do receive 2 ok");
  if (!ReceivedString->empty()) MarkActivity();
  WindowLog("> " + *ReceivedString);
  RestartCloseCountdown();
  if (state_ == ComState::kReceiving) state_ = ComState::kOpen;
  ShowState(state_);
  return ovcomm::kOk;
}

int covCommx::ComSendReceive(const std::string& StringToSend, std::string* ReceivedString) {
  return ComSendReceive(StringToSend, ReceivedString, 0);
}

// The time-out argument is not used: the receive waits TimeOutReceive.
int32_t covCommx::ComSendReceive(const std::string& text, std::string* answer, int32_t) {
  int32_t r = ComSend(text);
  if (r == ovcomm::kOk) {
    MarkActivity();
    platform::Pump();
    r = ComReceive(answer, kWaitTimeOutReceive);
  }
  return r;
}

void covCommx::Drain() {
  std::string discarded;
  ComReceive(&discarded, kReadOnce);
}

bool covCommx::CheckIfAnyAppAttached() { return server_.CheckIfAnyAppAttached(); }

}  // namespace commx
