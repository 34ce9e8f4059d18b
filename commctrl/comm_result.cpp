/*
 * Maps each CommResult to a sentence for a user, leaving port names to the callers.
 */
#include "commctrl/comm_result.h"

namespace commctrl {

std::string CommResultText(CommResult r) {
  switch (r) {
    case CommResult::kOk:
      return "done";
    case CommResult::kNotFound:
      return "no phone with that id is known (or no device answered)";
    case CommResult::kNotAttached:
      return "the connection manager does not know this client";
    case CommResult::kOpenFailed:
      return "the port could not be opened";
    case CommResult::kBusy:
      return "the port is busy; try again in a moment";
    case CommResult::kNotOpen:
      return "there is no link to a phone";
    case CommResult::kNoPort:
      return "the port is not usable: ignored, not allowed, or requested a moment ago";
    case CommResult::kSettingsRefused:
      return "the port refused its settings";
    case CommResult::kTimeout:
      return "no answer in time";
    case CommResult::kDuplicate:
      return "a device without port is already listed for it";
    case CommResult::kNoId:
      return "no phone id or Bluetooth address was given";
    case CommResult::kServerEnded:
      return "the comm server ended unexpectedly";
    case CommResult::kPeerWindowClosed:
      return "the comm server closed the port's window";
    case CommResult::kCommServerUnreachable:
      return "the connection manager (ovConMan) cannot be reached";
  }
  // ToCommResult keeps any number that came in a message, so values outside the listed cases reach
  // this line and come back as "result " with the number, e.g. "result -30".
  return "result " + std::to_string(ToInt(r));
}

}  // namespace commctrl
