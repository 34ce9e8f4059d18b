/*
 * Places the keypad's numbered balloons below the phone box, in screen twips. The geometry is
 * fetched from the view on every call, so moving or resizing the window is picked up.
 * ShowBalloonNo builds the request; a returned request closes any open balloon before the new one
 * is created. Hooks() binds these calls to FormRemote through lambdas that capture this, so the
 * KeypadBalloons must outlive the hooks.
 */
#include "keytap/keypad_balloons.h"

#include <string>

namespace keytap {

namespace {

// The right edge of the hidden link lamp, which anchors the failure balloons.
constexpr int32_t kLampRightTwips = 420;
constexpr int32_t kStemTopLeft = 1;

}  // namespace

// For the link-ready balloon, ShowBalloon adds phone_box_right back to this offset, so x ends at
// window_left + frame + 420 - 20 px: under the lamp, wherever the phone box's right edge is.
int32_t BalloonLeftOffset(int32_t no, const KeypadGeometry& g) {
  switch (no) {
    case kBalloonLinkReady:
      return kLampRightTwips - g.phone_box_right;
    case kBalloonNoSonyEricsson:
      return 0;
    default:
      return kLampRightTwips;
  }
}

KeypadBalloons::KeypadBalloons(BalloonWindow& window, std::function<KeypadGeometry()> geometry)
    : window_(window), geometry_(std::move(geometry)) {}

void KeypadBalloons::ShowBalloon(int32_t no, int32_t left, int32_t icon, int32_t count) {
  // With no geometry provider every position is 0 and twips_per_pixel keeps its default.
  const KeypadGeometry g = geometry_ ? geometry_() : KeypadGeometry{};
  // x = window left + frame width (outer minus client width) + phone box right edge - 20 pixels +
  // left.
  const int32_t x = g.window_left + (g.window_width - g.inner_width) + g.phone_box_right -
                    20 * g.twips_per_pixel + left;
  const int32_t y =
      g.window_top + (g.window_height - g.inner_height) - g.phone_box_top + g.phone_box_height;
  const std::optional<BalloonRequest> request =
      ShowBalloonNo(no, x, y, kStemTopLeft, icon, 0, kBalloonCloseMs, std::to_string(no), count);
  // When ShowBalloonNo declines, any balloon already on screen stays as it is.
  if (!request) return;
  // Closing first keeps at most one balloon open.
  window_.Close();
  window_.CreateBalloon(*request);
}

FormRemoteHooks KeypadBalloons::Hooks() {
  FormRemoteHooks hooks;
  hooks.show_balloon = [this](int32_t no, int32_t icon, int32_t count) {
    const KeypadGeometry g = geometry_ ? geometry_() : KeypadGeometry{};
    ShowBalloon(no, BalloonLeftOffset(no, g), icon, count);
  };
  hooks.close_balloon = [this] { window_.Close(); };
  hooks.fade_balloon = [this] { window_.FadeBalloon(); };
  // 0 means that no balloon is on screen.
  hooks.balloon_on_screen = [this] { return window_.visible() ? window_.number() : 0; };
  return hooks;
}

}  // namespace keytap
