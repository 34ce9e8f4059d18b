// The comm control's options for a client in a test or benchmark: it starts
// the ovConMan built beside the test programs when no manager runs.
#pragma once

#include <string>

#include "commctrl/comm_control.h"

namespace fltest {

commctrl::CommControlOptions BuiltManagerControlOptions(const std::string& client_name);

}  // namespace fltest
