/*
 * Keeps the window model for a port window or the server's main window. Load creates a platform
 * window and hands its messages to the server. Unload ends the linked port object, stops every
 * timer, drops the view and destroys the handle. Caption, placement, log and lamps change only
 * through setters, and each setter passes a FormChange to an optional view. A process-wide maker
 * creates that view the first time a loaded window is shown. ShowWindows uses the server's list of
 * loaded forms to line visible windows up from left to right.
 */
#include "commserver/form_commx.h"

#include <algorithm>
#include <cstdio>

#include "common/debug.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"

namespace commx {
namespace {

// A function-local static gives SetViewMaker and every window one shared maker, built on first
// use. While the maker is empty, no window gets a view.
FormCommXViewMaker& ViewMaker() {
  static FormCommXViewMaker maker;
  return maker;
}

}  // namespace

void FormCommX::SetViewMaker(FormCommXViewMaker maker) { ViewMaker() = std::move(maker); }

void FormCommX::Notify(FormChange what) {
  // Without a view (never shown, maker empty or maker returned null), a change is simply not
  // reported.
  if (view_) view_->Changed(what);
}

// The view goes with the window; the object stays until the server ends.
void FormCommX::DropView() {
  // The view is moved out first, so view_ is already null while the view's destructor runs.
  // view_tried_ stays set, so the maker is not asked again for this window.
  std::unique_ptr<FormCommXView> view = std::move(view_);
  view.reset();
}

// Every ComState has its own colour; any other value falls through to black.
uint32_t StateColour(ComState state) {
  switch (state) {
    case ComState::kNotInitialised:
      return 0xD0D0D0;
    case ComState::kClosed:
      return 0x808080;
    case ComState::kOpening:
      return 0x00CC66;
    case ComState::kOpen:
      return 0x00FF00;
    case ComState::kSending:
      return 0x00FFFF;
    case ComState::kReceiving:
      return 0x3399FF;
  }
  return 0x000000;
}

// All lamps start in the design colour. Every timer starts disabled, and a tick handler is bound
// only where the table names one.
FormCommX::FormCommX(CommServer& server) : server_(server) {
  lamps_.fill(kDesignColour);
  struct TimerSetup {
    platform::FormTimer* timer;
    int interval;
    void (FormCommX::*tick)();
  };
  // TimerActive (20 ms) and TimerReceive (1000 ms) get an empty tick. The others call their member
  // handler on this object.
  const TimerSetup timers[] = {
      {&TimerActive, 20, nullptr},
      {&TimerScanForPhone, kScanInterval, &FormCommX::TimerScanForPhone_Timer},
      {&TimerQuit, 10000, &FormCommX::TimerQuit_Timer},
      {&TimerInit, kInitInterval, &FormCommX::TimerInit_Timer},
      {&TimerCheckQueue, kQueueInterval, &FormCommX::TimerCheckQueue_Timer},
      {&TimerReceive, 1000, nullptr},
      {&TimerClose, kCountdownInterval, &FormCommX::TimerClose_Timer},
  };
  for (const TimerSetup& t : timers) {
    t.timer->SetInterval(t.interval);
    t.timer->SetEnabled(false);
    if (t.tick != nullptr) {
      auto tick = t.tick;
      // The lambda holds this, so the destructor and Unload both disable every timer before the
      // window goes.
      t.timer->SetOnTick([this, tick] { (this->*tick)(); });
    } else {
      // TimerActive only pumps; TimerReceive has no handler.
      t.timer->SetOnTick([] {});
    }
  }
}

// The view is dropped first, so it hears nothing from the timer shutdown or from the handle being
// destroyed.
FormCommX::~FormCommX() {
  DropView();
  DisableAllTimers();
  if (hwnd_ != 0) platform::DestroyWindow(hwnd_);
}

bool FormCommX::Load() {
  common::DebugOut("Form_Load");
  // This placeholder procedure answers 0 to everything; it only has to exist until the server's
  // handler replaces it.
  hwnd_ = platform::CreateWindowHandle(
      caption_, [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return 0; });
  if (hwnd_ == 0) return false;
  // Install the server's message handler over the window's own procedure.
  CommServer* server = &server_;
  // The server pointer is captured, not this, so every message goes to the server's
  // MsgHandlerProc. The previous procedure is discarded.
  auto previous = platform::SetWindowProc(
      hwnd_, [server](platform::HWND w, uint32_t msg, platform::WPARAM wp, platform::LPARAM lp) {
        return server->MsgHandlerProc(w, msg, wp, lp);
      });
  (void)previous;
  Labelhwnd = std::to_string(hwnd_);
  // loaded_ is set before OnFormLoaded, so the server already sees a loaded form.
  loaded_ = true;
  LabelQ.clear();
  LabelC.clear();
  server_.OnFormLoaded(*this);
  return true;
}

// A second call returns at once. loaded_ and ovCommXObj are both cleared before ExitMe, because
// ExitMe calls Unload on its window again, and that nested call must stop at the first line.
void FormCommX::Unload() {
  if (!loaded_) return;
  AddText("unload 4", true);
  common::DebugOut("unload 4", common::kDebugLine, 0, DebugPrefix_);
  loaded_ = false;
  if (IsMainWindow() && server_.env().delete_hwnd_slave) server_.env().delete_hwnd_slave();
  if (ovCommXObj != nullptr) {
    covCommx* obj = ovCommXObj;
    ovCommXObj = nullptr;
    // Only an object whose window is this one is ended; an object linked to another window is left
    // alone.
    if (obj->Window() == this) obj->ExitMe();
  }
  DisableAllTimers();
  visible_ = false;
  DropView();
  if (hwnd_ != 0) platform::DestroyWindow(hwnd_);
  server_.OnFormUnloaded(*this);
}

bool FormCommX::QueryUnload() {
  common::DebugOut("QUIT QUERY!!!!", common::kDebugLine, 0, DebugPrefix_);
  AddText("QUIT QUERY!!!!", true);
  // A user close on a visible window whose object is not unloading only hides the window(s) and
  // refuses. In every other case the window unloads.
  if (ovCommXObj != nullptr && !ovCommXObj->UnloadRequested() && visible_) {
    ShowWindows(false);
    return false;
  }
  Unload();
  return true;
}

void FormCommX::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (hwnd_ != 0 && loaded_) platform::SetWindowText(hwnd_, caption);
  Notify(FormChange::kCaption);
}

void FormCommX::SetLeft(int left) {
  left_ = left;
  Notify(FormChange::kPlacement);
}

void FormCommX::SetVisible(bool visible) {
  // A window can be visible only while it is loaded.
  visible_ = visible && loaded_;
  if (hwnd_ != 0 && loaded_) platform::ShowWindow(hwnd_, visible_);
  // The maker is asked once per window, on its first show while loaded. A null answer still sets
  // view_tried_.
  if (visible_ && !view_tried_ && ViewMaker()) {
    view_tried_ = true;
    view_ = ViewMaker()(*this);
  }
  Notify(FormChange::kVisible);
}

void FormCommX::AddText(const std::string& text, bool withtimestamp) {
  // A hidden window drops its text. Entries are separated by CRLF and may carry a timestamp in
  // seconds since midnight, with two decimals.
  if (!visible_) return;
  if (!text1_.empty()) text1_ += "\r\n";
  if (withtimestamp) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.2f ",
                  static_cast<double>(platform::SecondsSinceMidnight()));
    text1_ += stamp;
  }
  // This check runs after the separator and stamp are appended. Example: a log of 32700 characters
  // plus text of 98 reaches the limit, so the oldest 999 are cut, possibly in mid-line.
  if (text1_.size() + text.size() >= kLogLimit) text1_.erase(0, 999);
  text1_ += text;
  Notify(FormChange::kLog);
}

void FormCommX::SetShapeStatus(ComState state) {
  // A hidden or unloaded window keeps its old state colour.
  if (!visible_ || !loaded_) return;
  lamps_[static_cast<size_t>(Lamp::kState)] = StateColour(state);
  Notify(FormChange::kLamp);
}

void FormCommX::Paint(Lamp lamp, uint32_t colour) {
  // Only SetShapeStatus may set the state lamp.
  if (!loaded_ || lamp == Lamp::kState) return;
  lamps_[static_cast<size_t>(lamp)] = colour;
  Notify(FormChange::kLamp);
}

void FormCommX::ShowWindows(bool show) {
  int left = 0;
  for (FormCommX* other : server_.LoadedForms()) {
    // The candidate left edge is the rightmost visible other window plus one width. It is applied
    // only when this window's visibility actually changes.
    if (other != this && other->visible_) left = std::max(left, other->left_ + kWidth);
  }
  if (visible_ != show) {
    if (!show) AddText("QUIT SHOW", true);
    SetVisible(show);
    const int screen =
        view_ && view_->ScreenWidth() > 0 ? view_->ScreenWidth() : server_.env().screen_width;
    // The view's screen width is preferred over the server's default. A window that would start
    // past the screen's width wraps to 0.
    if (left > screen) left = 0;
    SetLeft(left);
  }
  // The main window also shows or hides every loaded form, itself included.
  if (IsMainWindow()) {
    for (FormCommX* form : server_.LoadedForms()) {
      if (!show) form->AddText("QUIT SHOW", true);
      form->SetVisible(show);
    }
  }
}

void FormCommX::AddToQueue(platform::HWND hwnd, uint32_t msg, const std::string& text,
                           int32_t param1) {
  Paint(Lamp::kAddToQueue, kRed);
  // A sender that is neither the caller nor already attached is attached to the server before its
  // request is queued.
  if (hwnd != 0 && hwnd != server_.caller_hwnd && !server_.IsAttached(hwnd))
    server_.AttachApp(hwnd, "");
  if (ovCommXObj != nullptr) ovCommXObj->AddToQueue1(hwnd, msg, text, param1);
  Paint(Lamp::kAddToQueue, kWhite);
}

// If the object's window is this one, ExitMe already unloads it and the Unload below returns at
// once.
void FormCommX::LabelQ_Click() {
  if (ovCommXObj != nullptr) {
    covCommx* obj = ovCommXObj;
    obj->ClosePort();
    obj->ExitMe();
  }
  Unload();
}

void FormCommX::LabelC_Click() {
  // Stops the close countdown and closes the port now, without waiting for it.
  TimerClose.SetEnabled(false);
  if (ovCommXObj != nullptr) ovCommXObj->ClosePort();
}

void FormCommX::LabelBaud_Click() { LabelC_Click(); }

// For a new port window, the queue is polled every 100 ms and the quit countdown ticks every
// second.
void FormCommX::LoadTimers() {
  TimerClose.SetEnabled(false);
  TimerReceive.SetEnabled(false);
  TimerCheckQueue.SetInterval(kQueueInterval);
  TimerCheckQueue.SetEnabled(true);
  TimerQuit.SetInterval(kCountdownInterval);
  TimerQuit.SetEnabled(true);
}

void FormCommX::ClearTimers() {
  // Only the Tags are emptied; the timers keep whatever enabled state they have.
  TimerReceive.Tag.clear();
  TimerCheckQueue.Tag.clear();
}

void FormCommX::DisableAllTimers() {
  for (platform::FormTimer* t : {&TimerActive, &TimerScanForPhone, &TimerQuit, &TimerInit,
                                 &TimerCheckQueue, &TimerReceive, &TimerClose})
    t->SetEnabled(false);
}

}  // namespace commx
