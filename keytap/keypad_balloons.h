// The keypad's numbered balloons placed beside the phone box: FormRemote's
// ShowBalloon over ShowBalloonNo and the balloon window. Hooks() gives
// FormRemote what it needs to show, close and fade them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "keytap/balloon_window.h"
#include "keytap/form_remote.h"

namespace keytap {

// Where the keypad window and its phone box are, in screen twips.
struct KeypadGeometry {
  int32_t window_left = 0, window_top = 0, window_width = 0, window_height = 0;
  int32_t inner_width = 0, inner_height = 0;  // the client area
  int32_t phone_box_right = 0, phone_box_top = 0, phone_box_height = 0;
  int32_t twips_per_pixel = kTwipsPerPixel;
};

// The `left` offset each balloon is given (twips).
int32_t BalloonLeftOffset(int32_t no, const KeypadGeometry& g);

class KeypadBalloons {
 public:
  KeypadBalloons(BalloonWindow& window, std::function<KeypadGeometry()> geometry);

  // ShowBalloon(no, left, icon, count): stem 1, no delay, closes after 10 s.
  void ShowBalloon(int32_t no, int32_t left, int32_t icon, int32_t count);
  // The hooks FormRemote uses (its other hooks are left empty).
  FormRemoteHooks Hooks();

 private:
  BalloonWindow& window_;
  std::function<KeypadGeometry()> geometry_;
};

}  // namespace keytap
