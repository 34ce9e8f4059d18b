// The balloon window's behaviour without a view: delayed show, the close
// timer (tmrClose), dragging, the close image's looks, and fading in and out
// (FormFade) on an 18 ms timer. The view draws the layout at the given alpha
// and forwards the mouse.
//
// One balloon at a time: Show replaces what is shown. A fade requested while
// another runs takes over the running timer (one fader per process).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keytap/balloon_layout.h"
#include "platform/event_loop.h"

namespace keytap {

inline constexpr int kFadeTickMs = 18;
// Whether windows can be translucent here (on X11: a compositing manager
// runs). Null: decided by the system's version. The view sets it at start.
inline std::function<bool()> LayeredWindowsHere;
inline constexpr int32_t kFadeOutStep = -10;

// FormFade: steps a window's alpha on its timer. On systems before version
// 5 (no layered windows) a fade-out closes at once and a fade-in only shows.
class Fader {
 public:
  struct Target {
    std::function<void(int32_t alpha)> set_alpha;
    std::function<void()> show;
    std::function<void()> close;
  };
  Fader();
  // StartFade: `inc` > 0 fades in from 0, < 0 fades out from 255.
  void StartFade(Target target, int32_t inc);
  bool running() const { return timer_.Enabled(); }
  int32_t alpha() const { return alpha_; }

 private:
  void Tick();
  platform::FormTimer timer_;
  Target target_;
  int32_t step_ = 0;
  int32_t alpha_ = 255;
};

enum class CloseLook { kPassive, kHover, kPressed };

class BalloonWindow {
 public:
  explicit BalloonWindow(TextMeasure measure);

  // What the view does with the window.
  std::function<void()> on_show;   // show without activating, topmost
  std::function<void()> on_close;  // hide and unload
  std::function<void(int32_t alpha)> on_alpha;

  // CreateBalloon: shows at once, or after `delay_ms` (tag "1").
  void CreateBalloon(const BalloonRequest& request);
  // FadeBalloon: fades out and closes.
  void FadeBalloon();
  // UnloadIt: fades when visible on version 5 or later, else closes at once.
  void UnloadIt();
  void Close();

  // Mouse: press on the window, move with the button held (drags, stops the
  // close timer), release. Pixels on the screen.
  void MouseDown(int32_t x, int32_t y);
  void MouseMove(int32_t x, int32_t y, bool button_held);
  void MouseUp();
  // The close image.
  void CloseHover();
  void ClosePressed();
  void CloseReleased(bool inside);

  bool loaded() const { return loaded_; }
  bool visible() const { return visible_; }
  // The balloon's number (cmd) when loaded, else 0.
  int32_t number() const;
  const BalloonLayout& layout() const { return layout_; }
  int32_t icon() const { return request_.icon; }
  int32_t alpha() const { return fader_.alpha(); }
  CloseLook close_look() const { return close_look_; }
  // The drag offset from the laid-out position, pixels.
  Point moved() const { return moved_; }
  bool close_timer_running() const { return close_timer_.Enabled(); }
  Fader& fader() { return fader_; }

 private:
  void CreateBalloonEx();
  void OnCloseTimer();
  Fader::Target FadeTarget();

  TextMeasure measure_;
  BalloonRequest request_;
  BalloonLayout layout_;
  platform::FormTimer close_timer_;
  Fader fader_;
  bool loaded_ = false;
  bool visible_ = false;
  bool pressed_ = false;
  Point press_{};
  Point moved_{};
  CloseLook close_look_ = CloseLook::kPassive;
};

// CreateBalloonEx step 10: the first alpha is set under the guard value
// "c3" (written before, deleted after), so that a run that died in that call
// leaves "c3" behind and later balloons skip it. True when it was set.
bool SetFirstAlpha(const std::function<void(int32_t)>& set_alpha);

}  // namespace keytap
