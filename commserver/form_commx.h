// FormCommX: the status window of a port object, and the server's main
// window. A model without any drawing: caption, log (Text1), lamps, labels,
// placement, and the window's timers with the counts their Tags show. It
// decides nothing: a port window's ticks are the port object's
// (covCommx::FirstCheckTick...), the main window's watchdog the server's.
//
// Timer ticks and handlers may run nested inside pumps of other handlers.
// A window object outlives its unloading (the server keeps it until the
// process ends), so a tick that unloads its own window is safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/ovcomm_protocol.h"
#include "commserver/com_state.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace commx {

class CommServer;
class covCommx;

// Lamp colours, 0xRRGGBB.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDesignColour = 0xF0F0F0;
uint32_t StateColour(ComState state);

// The lamps of the status line: the state lamp (ShapeStatus), and the
// activity lamps (Shape1...Shape7) that are red while their handler runs.
enum class Lamp : size_t {
  kState = 0,
  kInitTick = 1,
  kQuitTick = 2,
  kCloseTick = 3,
  kQueueTick = 4,
  kScanTick = 5,
  kAddToQueue = 6,
  kMessage = 7,  // a protocol message is handled
};
constexpr size_t kLampCount = static_cast<size_t>(Lamp::kMessage) + 1;

// Timer intervals, ms.
constexpr int kInitInterval = 200;        // TimerInit of a port window: the first check
constexpr int kWatchdogInterval = 2500;   // TimerInit of the main window
constexpr int kScanInterval = 1000;       // TimerScanForPhone
constexpr int kQueueInterval = 100;       // TimerCheckQueue
constexpr int kQueueSoonInterval = 10;    // TimerCheckQueue when a request has just arrived
constexpr int kCountdownInterval = 1000;  // TimerQuit and TimerClose count seconds

// What changed in a window, as its view hears it.
enum class FormChange {
  kCaption,
  kVisible,
  kPlacement,
  kLog,
  kLamp,
};

// A view of a FormCommX drawn by a toolkit. The model calls Changed after
// every change it makes; the labels are fields that the port object and the
// server set directly, always from a tick or a message handler, which light
// a lamp as well, so a view reads every label again at each change. Changed
// may run nested inside any handler: a view only takes note and draws
// later, from the loop.
class FormCommXView {
 public:
  virtual ~FormCommXView() = default;
  virtual void Changed(FormChange what) = 0;
  // The width of the screen the window is on, in twips; 0 when not known
  // (the server's default then holds).
  virtual int ScreenWidth() const { return 0; }
};
// Makes the view of a window that is shown for the first time; null when
// nothing can be drawn (no display), and the window stays a model only.
using FormCommXViewMaker = std::function<std::unique_ptr<FormCommXView>(class FormCommX&)>;

class FormCommX {
 public:
  // For every window shown from now on in this process; empty: none.
  static void SetViewMaker(FormCommXViewMaker maker);

  static constexpr int kWidth = 4560;  // twips
  static constexpr int kHeight = 7305;
  static constexpr size_t kLogLimit = 32768;

  explicit FormCommX(CommServer& server);
  ~FormCommX();
  FormCommX(const FormCommX&) = delete;
  FormCommX& operator=(const FormCommX&) = delete;

  // Creates the window (Form_Load): hooks the message handler, fills the
  // status line. False when the window could not be created.
  bool Load();
  // Form_Unload: the window goes, its timers stop.
  void Unload();
  // A close request from the user (Form_QueryUnload); true when it unloaded.
  bool QueryUnload();
  void Terminate() { loaded_ = false; }

  platform::HWND hwnd() const { return hwnd_; }
  bool loaded() const { return loaded_; }

  // Public variables of the form.
  covCommx* ovCommXObj = nullptr;
  ovcomm::FormMode Mode = ovcomm::FormMode::kPortWindow;
  std::string DebugPrefix_;
  bool IsMainWindow() const { return Mode != ovcomm::FormMode::kPortWindow; }

  // The Tags show counts that their owners keep (covCommx's scan count and
  // countdowns, the server's watchdog count) through a TimerCount.
  platform::FormTimer TimerActive;
  platform::FormTimer TimerScanForPhone;
  platform::FormTimer TimerQuit;
  platform::FormTimer TimerInit;
  platform::FormTimer TimerCheckQueue;
  platform::FormTimer TimerReceive;
  platform::FormTimer TimerClose;

  // --- view model ---
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int Left() const { return left_; }
  void SetLeft(int left);
  const std::string& LogText() const { return text1_; }
  uint32_t LampColour(Lamp lamp) const { return lamps_[static_cast<size_t>(lamp)]; }
  std::string LabelQ, LabelC, LabelQueue, LabelStatus, LabelBaud, Labelhwnd;

  void AddText(const std::string& text, bool withtimestamp = true);
  void SetShapeStatus(ComState state);
  void Paint(Lamp lamp, uint32_t colour);
  // Shows or hides this window (a main window: all windows) and places a
  // shown window to the right of the other visible ones.
  void ShowWindows(bool show);
  void AddToQueue(platform::HWND hwnd, uint32_t msg, const std::string& text, int32_t param1);

  void LabelQ_Click();
  void LabelC_Click();
  void LabelBaud_Click();

  // Timer ticks (public so that tests can name them; the timers call them).
  void TimerInit_Timer();
  void TimerScanForPhone_Timer();
  void TimerQuit_Timer();
  void TimerClose_Timer();
  void TimerCheckQueue_Timer();

  // A new port window's timers: the queue and the quit countdown run, the
  // close and receive timers wait.
  void LoadTimers();
  // Empties the Tags of the receive and queue timers (the close count is
  // its port object's).
  void ClearTimers();
  void DisableAllTimers();

 private:
  // The lamp off again after a tick, and a pump unless told otherwise.
  void EndTick(Lamp lamp, TickEnd end);
  void Notify(FormChange what);
  void DropView();

  CommServer& server_;
  platform::HWND hwnd_ = 0;
  bool loaded_ = false;
  bool visible_ = false;
  int left_ = 0;
  std::string caption_ = "FormovCommX";
  std::string text1_;
  std::array<uint32_t, kLampCount> lamps_{};
  std::unique_ptr<FormCommXView> view_;
  bool view_tried_ = false;  // the maker is asked once per window
};

}  // namespace commx
