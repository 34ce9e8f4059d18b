/*
 * Drives one balloon window without a view. CreateBalloon shows the balloon at once or after a
 * delay. The single close timer serves first as the delay timer (tag "1") and then as the close
 * timer, whose tick fades the balloon out. Fader steps the alpha by a fixed increment each tick
 * and calls back to set the alpha, show or close. On systems without layered windows it shows or
 * closes at once. SetFirstAlpha sets the first alpha under the "c3" registry guard.
 */
#include "keytap/balloon_window.h"

#include <algorithm>
#include <cstdlib>

#include "common/regedit.h"
#include "common/windows_misc.h"
#include "keytap/form_remote.h"

namespace keytap {

namespace {

constexpr float kLayeredFrom = 5;

bool Layered() {
  // The view's hook wins; otherwise the version is fetched once when still 0.
  if (LayeredWindowsHere) return LayeredWindowsHere();
  if (common::WinVersionNumber == 0) common::GetInfos();
  return common::WinVersionNumber >= kLayeredFrom;
}

}  // namespace

bool SetFirstAlpha(const std::function<void(int32_t)>& set_alpha) {
  const std::string guard = common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "c3");
  // Any nonzero "c3" means an earlier first alpha never finished, so it is skipped for good.
  if (!guard.empty() && std::atol(guard.c_str()) != 0) return false;
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "c3", "1");
  if (set_alpha) set_alpha(255);
  common::DeleteRegValueOrKey(common::kHkeyCurrentUser, kKeytapKey, "c3");
  return true;
}

// --- Fader -----------------------------------------------------------------------

Fader::Fader() {
  timer_.SetInterval(kFadeTickMs);
  timer_.SetOnTick([this] { Tick(); });
}

// Without layered windows the fade is skipped: a negative step closes at once, a positive one
// shows, and 0 does nothing.
void Fader::StartFade(Target target, int32_t inc) {
  if (!Layered()) {
    if (inc < 0 && target.close) target.close();
    if (inc > 0 && target.show) target.show();
    return;
  }
  target_ = std::move(target);
  step_ = inc;
  // A fade already running keeps its alpha and takes the new target and step.
  if (timer_.Enabled()) return;
  alpha_ = inc > 0 ? 0 : 255;
  timer_.SetEnabled(true);
  // The first step is taken at once, and a fade-in is shown only after that first alpha is set.
  Tick();
  if (inc > 0 && target_.show) target_.show();
}

void Fader::Tick() {
  alpha_ = std::clamp(alpha_ + step_, 0, 255);
  if (target_.set_alpha) target_.set_alpha(alpha_);
  // The timer stops at either end, but only 0 closes the target.
  if (alpha_ == 0 || alpha_ == 255) {
    timer_.SetEnabled(false);
    if (alpha_ == 0 && target_.close) target_.close();
  }
}

// --- BalloonWindow -------------------------------------------------------------------

BalloonWindow::BalloonWindow(TextMeasure measure) : measure_(std::move(measure)) {
  close_timer_.SetOnTick([this] { OnCloseTimer(); });
}

int32_t BalloonWindow::number() const {
  return loaded_ ? static_cast<int32_t>(std::atol(request_.cmd.c_str())) : 0;
}

// Clearing the tag and stopping the timer cancels any pending delay or close time from an earlier
// balloon.
void BalloonWindow::CreateBalloon(const BalloonRequest& request) {
  request_ = request;
  loaded_ = true;
  close_timer_.Tag.clear();
  close_timer_.SetEnabled(false);
  if (request.delay_ms <= 0) {
    CreateBalloonEx();
    return;
  }
  close_timer_.Tag = "1";
  close_timer_.SetInterval(request.delay_ms);
  close_timer_.SetEnabled(true);
}

void BalloonWindow::CreateBalloonEx() {
  layout_ = LayOutBalloon(request_, measure_);
  moved_ = {};
  close_look_ = CloseLook::kPassive;
  close_timer_.SetEnabled(false);
  // A close time of 0 keeps the balloon open until it is closed.
  if (request_.close_ms != 0) {
    close_timer_.SetInterval(request_.close_ms);
    close_timer_.SetEnabled(true);
  }
  if (Layered()) SetFirstAlpha(on_alpha);
  visible_ = true;
  if (on_show) on_show();
}

void BalloonWindow::OnCloseTimer() {
  close_timer_.SetEnabled(false);
  if (close_timer_.Tag == "1") {
    CreateBalloonEx();
    // Set after CreateBalloonEx, so the next tick of the same timer fades the balloon out.
    close_timer_.Tag = "-";
    return;
  }
  FadeBalloon();
}

Fader::Target BalloonWindow::FadeTarget() {
  return {[this](int32_t a) {
            if (on_alpha) on_alpha(a);
          },
          [this] {
            visible_ = true;
            if (on_show) on_show();
          },
          [this] { Close(); }};
}

void BalloonWindow::FadeBalloon() {
  if (!loaded_) return;
  fader_.StartFade(FadeTarget(), kFadeOutStep);
}

void BalloonWindow::UnloadIt() {
  if (visible_ && Layered()) {
    FadeBalloon();
  } else {
    Close();
  }
}

void BalloonWindow::Close() {
  close_timer_.SetEnabled(false);
  const bool was_loaded = loaded_;
  loaded_ = visible_ = false;
  // Notifies only when the window was loaded, so repeated closes report once.
  if (was_loaded && on_close) on_close();
}

void BalloonWindow::MouseDown(int32_t x, int32_t y) {
  pressed_ = true;
  press_ = {x, y};
}

void BalloonWindow::MouseMove(int32_t x, int32_t y, bool button_held) {
  close_look_ = CloseLook::kPassive;
  // The offset accumulates per move, and press_ follows the pointer.
  if (!pressed_ || !button_held) return;
  // A dragged balloon stays until it is closed.
  close_timer_.SetEnabled(false);
  moved_.x += x - press_.x;
  moved_.y += y - press_.y;
  press_ = {x, y};
}

void BalloonWindow::MouseUp() { pressed_ = false; }

void BalloonWindow::CloseHover() {
  if (close_look_ != CloseLook::kPressed) close_look_ = CloseLook::kHover;
}

void BalloonWindow::ClosePressed() { close_look_ = CloseLook::kPressed; }

void BalloonWindow::CloseReleased(bool inside) {
  close_look_ = CloseLook::kPassive;
  if (inside) Close();
}

}  // namespace keytap
