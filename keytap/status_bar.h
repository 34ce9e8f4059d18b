// The keypad's status bar (an OVToolTip3 under the header): its colour sets,
// its text number and the tag a click acts on.
#pragma once

#include <cstdint>
#include <string>

#include "keytap/phone_list.h"

namespace keytap {

struct Gradient {
  uint32_t top = 0;  // 0xRRGGBB
  uint32_t bottom = 0;
};

enum ColourSet : int32_t {
  kColoursNoPhone = 0,
  kColoursNeedsSetup = 1,  // driver or pairing missing
  kColoursIdle = 2,        // also one blink phase while connecting
  kColoursConnected = 3,   // also the other blink phase
  kColoursInRange = 4,
  kColoursFailed = 9,
};

// Status texts: the extra key part of "OVToolTip1(n)" in section FormRemote.
enum StatusText : int32_t {
  kTextNoPhone = 0,
  kTextNoDriver = 1,
  kTextNotPaired = 2,
  kTextInRange = 3,
  kTextReady = 4,
  kTextConnecting = 5,
  kTextConnected = 6,
  kTextFailed = 9,
  kTextReadyUsb = 42,
};

// The gradient of a colour set; false for a number that is no set.
bool ColourSetGradient(int32_t what, Gradient* out);

// What SetInfo shows for the selected row (null: none) and the link state.
struct InfoChoice {
  int32_t text = kTextNoPhone;
  int32_t colours = kColoursNoPhone;
};
InfoChoice ChooseInfo(const PhoneRow* row, bool linked);

struct StatusBar {
  Gradient colours;
  int32_t text_no = kTextNoPhone;
  std::string text;
  std::string tag;  // the text number; a click acts on it
};

// The link lamp's two colours (never shown; it anchors balloons).
inline constexpr uint32_t kLedIdle = 0xA0D0A0;   // RGB(160,208,160)
inline constexpr uint32_t kLedBlink = 0xD08000;  // RGB(208,128,0)

}  // namespace keytap
