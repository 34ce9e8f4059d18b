/*
 * Slides a message box in from the window's right edge, holds it, then slides it out, all driven
 * by one timer whose ticks step through the phases. Show restarts the cycle, CutWait shortens a
 * long hold, and wait_ended reports the message when the hold ends.
 */
#include "conman/phones_settings_info.h"

#include <utility>

namespace conman {

InfoBox::InfoBox(std::function<void(int32_t message)> wait_ended)
    : wait_ended_(std::move(wait_ended)) {
  timer_.SetOnTick([this] { Tick(); });
}

void InfoBox::SetGeometry(int32_t window_width, int32_t box_width) {
  window_width_ = window_width;
  box_width_ = box_width;
}

void InfoBox::Show(int32_t message, const std::string& text) {
  message_ = message;
  text_ = text;
  // The box starts just past the right edge, and its first tick comes after kInfoFirstTickMs.
  left_ = window_width_;
  phase_ = InfoPhase::kSlidingIn;
  timer_.Tag = std::to_string(message);
  timer_.SetInterval(kInfoFirstTickMs);
  timer_.SetEnabled(true);
}

void InfoBox::CutWait() {
  // Only a hold longer than kInfoCuttableWaitMs is cut short, such as the longer hold used for the
  // unpair message.
  if (phase_ == InfoPhase::kWaiting && timer_.Enabled() &&
      timer_.Interval() > kInfoCuttableWaitMs) {
    timer_.SetInterval(kInfoSlideOutMs);
  }
}

void InfoBox::Hide() {
  timer_.SetEnabled(false);
  phase_ = InfoPhase::kHidden;
}

void InfoBox::Tick() {
  switch (phase_) {
    case InfoPhase::kSlidingIn: {
      // After the delayed first tick, the slide-in runs at its own interval.
      if (timer_.Interval() != kInfoSlideInMs) timer_.SetInterval(kInfoSlideInMs);
      const int32_t inside = window_width_ - box_width_ - kInfoMargin;
      left_ -= kInfoSlideInStep;
      if (left_ <= inside) {
        left_ = inside;
        phase_ = InfoPhase::kWaiting;
        timer_.SetInterval(message_ == kUnpairMessage ? kInfoPairingWaitMs : kInfoWaitMs);
      }
      return;
    }
    case InfoPhase::kWaiting:
      phase_ = InfoPhase::kSlidingOut;
      timer_.SetInterval(kInfoSlideOutMs);
      // The callback runs as the slide-out begins, not when the box is hidden.
      if (wait_ended_) wait_ended_(message_);
      return;
    case InfoPhase::kSlidingOut:
      left_ += kInfoSlideOutStep;
      // The box is hidden once its left edge is back at the window's width.
      if (left_ >= window_width_) Hide();
      return;
    case InfoPhase::kHidden:
      timer_.SetEnabled(false);
      return;
  }
}

}  // namespace conman
