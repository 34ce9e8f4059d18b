/*
 * Builds comm control options whose manager starter launches the ovConMan from the test binary
 * directory, minimized without activation, and reports a zero pid as a start error.
 */
#include "tests/e2e_conman/built_manager.h"

#include "common/process_subs.h"
#include "platform/process.h"
#include "tests/support/temp_home.h"

namespace fltest {

commctrl::CommControlOptions BuiltManagerControlOptions(const std::string& client_name) {
  commctrl::CommControlOptions o;
  o.client_name = client_name;
  o.start_manager = [](std::string* error) {
    const auto r = platform::process::Start(BinDir() + "/ovConMan", {}, common::kShowMinNoActive);
    if (r.pid == 0) *error = "ovConMan could not be started from " + BinDir();
    return r.pid;
  };
  return o;
}

}  // namespace fltest
