// The phones window's sliding message box (FrameInfo, driven by TimerInfo
// on the process's form-timer loop): placed just outside the window's right
// edge, it slides in, waits, slides out and hides. Positions are twips from
// the list's left edge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/event_loop.h"

namespace conman {

inline constexpr int kInfoFirstTickMs = 50;
inline constexpr int kInfoSlideInMs = 10;
inline constexpr int32_t kInfoSlideInStep = 150;  // twips per tick, leftwards
inline constexpr int32_t kInfoMargin = 120;       // 8 pixels of 15 twips
inline constexpr int kInfoWaitMs = 8000;
inline constexpr int kInfoPairingWaitMs = 30000;  // message 2 (unpairing)
inline constexpr int kInfoSlideOutMs = 11;
inline constexpr int32_t kInfoSlideOutStep = 90;  // twips per tick, rightwards
// The message whose wait is long and whose end forgets the pairing address.
inline constexpr int32_t kUnpairMessage = 2;
// A wait longer than this is cut to one slide-out tick by Esc or a confirmation.
inline constexpr int kInfoCuttableWaitMs = 2000;

enum class InfoPhase : int32_t { kHidden, kSlidingIn, kWaiting, kSlidingOut };

class InfoBox {
 public:
  // `wait_ended` runs when the wait of a message ends (with its number).
  explicit InfoBox(std::function<void(int32_t message)> wait_ended = {});
  InfoBox(const InfoBox&) = delete;
  InfoBox& operator=(const InfoBox&) = delete;

  // The window's inner width and the box's width, twips.
  void SetGeometry(int32_t window_width, int32_t box_width);
  // Shows message `message` with its text: placed outside, timer at 50 ms.
  void Show(int32_t message, const std::string& text);
  // Esc, or an unpairing confirmation: a long wait ends at the next 11 ms tick.
  void CutWait();
  // Hides at once (the window unloads).
  void Hide();

  InfoPhase phase() const { return phase_; }
  bool visible() const { return phase_ != InfoPhase::kHidden; }
  int32_t left() const { return left_; }
  int32_t message() const { return message_; }
  const std::string& text() const { return text_; }
  // The timer's interval and state, for the view and for tests.
  int interval() const { return timer_.Interval(); }
  bool timer_enabled() const { return timer_.Enabled(); }

 private:
  void Tick();

  std::function<void(int32_t)> wait_ended_;
  platform::FormTimer timer_;
  InfoPhase phase_ = InfoPhase::kHidden;
  int32_t window_width_ = 9000;
  int32_t box_width_ = 3600;
  int32_t left_ = 0;
  int32_t message_ = 0;
  std::string text_;
};

}  // namespace conman
