/*
 * Maps status-bar states to colours and texts. ColourSetGradient gives a set's top and bottom
 * colours, and ChooseInfo picks the text and colour set for the selected phone row and the link
 * state.
 */
#include "keytap/status_bar.h"

namespace keytap {

// Writes *out only for a known set; for any other number it returns false and leaves *out
// unchanged.
bool ColourSetGradient(int32_t what, Gradient* out) {
  switch (what) {
    case kColoursNoPhone:
      *out = {0x9BA7BF, 0x6B778F};
      return true;
    case kColoursNeedsSetup:
      *out = {0xFDCD66, 0xCDAD46};
      return true;
    case kColoursIdle:
      *out = {0xB7FFB7, 0x87CF87};
      return true;
    case kColoursConnected:
      *out = {0x72DE56, 0x52BE36};
      return true;
    case kColoursInRange:
      *out = {0xD0CB88, 0xC0AB68};
      return true;
    case kColoursFailed:
      *out = {0xCE0014, 0xAE0012};
      return true;
    default:
      return false;
  }
}

// Checked in priority order, all before the link state: a missing row, no port, not paired, then
// in range only. So a row flagged both no-port and in-range shows the no-driver text, and a linked
// USB phone shows connected rather than the USB ready text.
InfoChoice ChooseInfo(const PhoneRow* row, bool linked) {
  if (row == nullptr) return {kTextNoPhone, kColoursNoPhone};
  if (row->Flags & kFlagNoPort) return {kTextNoDriver, kColoursNeedsSetup};
  if (row->Flags & kFlagNotPaired) return {kTextNotPaired, kColoursNeedsSetup};
  if (row->Flags & kFlagInRangeOnly) return {kTextInRange, kColoursInRange};
  if (linked) return {kTextConnected, kColoursConnected};
  if (row->Flags & kLinkUsb) return {kTextReadyUsb, kColoursIdle};
  return {kTextReady, kColoursIdle};
}

}  // namespace keytap
