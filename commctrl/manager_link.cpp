/*
 * Locates the connection manager through a registry value naming its window, and starts it when
 * none answers. ReachManager first tries FindManagerWindow, then calls the given starter and pumps
 * the event loop until a window is published, no manager process remains, or the timeout passes.
 * StartManagerBesideThisProgram is one such starter. Failures return 0 (a pid or window) and leave
 * a readable reason in the caller's string.
 */
#include "commctrl/manager_link.h"

#include <cerrno>
#include <cstring>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace commctrl {

namespace {
// How often a started manager that already ended is looked for among the
// session's processes (another instance may be the one getting ready).
constexpr int64_t kProcessLookMs = 200;
}  // namespace

int32_t StartManagerBesideThisProgram(std::string* error) {
  const std::string dir = platform::process::ExecutableDir();
  // An empty result means the program is not there, and the message tells the user where it was
  // looked for.
  const std::string program = platform::process::FindProgram(dir + "/" + kManagerProgram);
  if (program.empty()) {
    *error = std::string(kManagerProgram) + " was not found in " + dir +
             " (the folder of this program): install it there, or start it yourself";
    return 0;
  }
  const platform::process::StartResult r =
      platform::process::Start(program, {}, common::kShowMinNoActive);
  if (r.pid == 0) {
    *error = "cannot start " + program + ": " + std::strerror(r.error != 0 ? r.error : EIO) +
             "; check that it is an executable program";
  }
  return r.pid;
}

platform::HWND FindManagerWindow() {
  const std::string text =
      common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "hWndMain");
  if (text.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  // Accepts only a whole decimal number in 1..INT32_MAX: "", "0", "-3" and "12x" (end stops at
  // 'x') all give 0.
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value <= 0 || value > INT32_MAX) {
    return 0;
  }
  const auto hwnd = static_cast<platform::HWND>(value);
  // A live window with an empty title also counts as no manager.
  return platform::IsWindow(hwnd) && !platform::GetWindowText(hwnd).empty() ? hwnd : 0;
}

platform::HWND ReachManager(const ManagerStarter& start, int64_t timeout_ms, std::string* error) {
  if (const platform::HWND running = FindManagerWindow(); running != 0) return running;
  common::DebugOut("ReachManager", common::kDebugEntry);
  std::string why;
  // With no starter, pid is 0 and why stays empty, which selects the "no way to start" message.
  const int32_t pid = start ? start(&why) : 0;
  if (pid == 0) {
    *error = why.empty() ? std::string("no way to start ") + kManagerProgram + " was given" : why;
    common::DebugOut("ReachManager: " + *error);
    common::DebugOut("ReachManager", common::kDebugExit);
    return 0;
  }
  platform::HWND found = 0;
  bool ended = false;
  int64_t looked_at = 0;
  platform::PumpUntil(
      [&] {
        found = FindManagerWindow();
        // While our started process lives, the wait goes on until the window shows; once it has
        // ended, the wait goes on only if another instance still runs.
        if (found != 0 || platform::process::IsAlive(pid)) return found != 0;
        // Ours ended: it may have been a second instance that gave way to
        // one that is still getting ready.
        const int64_t now = platform::TickCount();
        // The process list is scanned at most once per kProcessLookMs; the first scan, with
        // looked_at still 0, runs at once.
        if (looked_at != 0 && now - looked_at < kProcessLookMs) return false;
        looked_at = now;
        // Ends the wait only when no process with the manager's name remains.
        ended = common::CheckIfRunning(kManagerProgram).ProcessId == 0;
        return ended;
      },
      timeout_ms);
  if (found == 0) {
    *error = ended ? std::string(kManagerProgram) +
                         " started but ended before it was ready; see its debug log"
                   : std::string(kManagerProgram) + " did not get ready within " +
                         std::to_string(timeout_ms / 1000) + " s";
    common::DebugOut("ReachManager: " + *error);
  }
  common::DebugOut("ReachManager", common::kDebugExit);
  return found;
}

}  // namespace commctrl
