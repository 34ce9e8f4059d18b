// The processes of one test session: programs whose environment names the
// session's FERNLINK_HOME, found by their executable's short name (comm).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fltest {

// Live processes running `program` (its comm, e.g. "ovCommX") in the
// session of `home`. A task that such a process cloned (LeakSanitizer's
// tracer, while an ASan build ends) has the same name and environment but
// is not a program of its own, so it is left out, as are zombies.
std::vector<pid_t> SessionProcesses(const std::string& home, const std::string& program);
// The comm servers of the session.
inline std::vector<pid_t> CommServersOf(const std::string& home) {
  return SessionProcesses(home, "ovCommX");
}

}  // namespace fltest
