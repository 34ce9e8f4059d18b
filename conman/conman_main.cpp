#include "conman/conman_main.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "common/debug.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "commserver/state_space.h"
#include "conman/bt_stack.h"
#include "conman/instance_lock.h"
#include "conman/nokia_layer_linux.h"
#include "platform/device_notifier.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/termination_signals.h"

namespace conman {
namespace {

// How often start-up looks for a stale comm server to end.
constexpr int kMaxStaleServerLookups = 100;
// A second instance that asked the running one to end waits this long.
constexpr int64_t kExitHandOverWaitMs = 500;

const uint32_t kHkcu = platform::registry::kCurrentUser;

PhonesViewAttacher& ViewAttacher() {
  static PhonesViewAttacher attacher;
  return attacher;
}

// Comm servers left by an earlier manager of this session serve nobody it
// knows of; other sessions' servers are never seen here.
void TerminateStaleServers() {
  for (int i = 0; i < kMaxStaleServerLookups; ++i) {
    if (common::TerminateRunning("ovCommX") == 0) break;
  }
}

}  // namespace

void SetPhonesViewAttacher(PhonesViewAttacher attacher) { ViewAttacher() = std::move(attacher); }

StartCommand ParseStartCommand(const std::string& command_line) {
  std::string word = command_line;
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word.empty()) return StartCommand::kNone;
  if (word == "show") return StartCommand::kShow;
  if (word == "exit" || word == "quit") return StartCommand::kExit;
  return StartCommand::kOther;
}

platform::HWND ParseWindowHandle(const std::string& text) {
  if (text.empty() || text.size() > 10) return 0;
  if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return 0;
  }
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value > 0 && value <= INT32_MAX ? static_cast<platform::HWND>(value) : 0;
}

bool HandOver(StartCommand command) {
  if (command != StartCommand::kShow && command != StartCommand::kExit) return false;
  const platform::HWND running =
      ParseWindowHandle(common::ReadRegValue(kHkcu, ovcomm::kCommServerKey, "hWndMain"));
  if (running == 0) return false;
  if (command == StartCommand::kShow) {
    return platform::PostMessage(running, ovcomm::WM_ovCommShow, 0, 0);
  }
  const bool posted = platform::PostMessage(running, ovcomm::WM_ovCommQuit, 0, 0);
  platform::Sleep(kExitHandOverWaitMs);
  return posted;
}

ManagerEnv ProgramEnv() {
  ManagerEnv env;
  env.start_server = [](const std::string& argument) {
    return common::StartSiblingProgram("ovCommX", {argument}, common::kShowMinNoActive);
  };
  env.start_program = [](const std::string& program, const std::string& arguments, int32_t show) {
    return common::StartSiblingProgram(program, platform::process::SplitCommandLine(arguments),
                                       show);
  };
  env.is_running = [](const std::string& name) {
    return common::CheckIfRunning(name).ProcessId != 0;
  };
  env.unloaded = [] { platform::QuitLoop(0); };
  env.bt_radio_present = ProbeBluezRadio;
  env.nokia_layer = [] { return MakeLinuxNokiaProvider(); };
  return env;
}

int ConManMain(const std::string& command_line) {
  // A session folder someone else could reach is never used: say why and end.
  if (platform::ConfigDir().empty() || platform::RuntimeDir().empty()) {
    std::fprintf(stderr, "ovConMan: %s\n", platform::SessionError().c_str());
    return 1;
  }
  const std::string no_room = commx::NoRoomForState();
  if (!no_room.empty()) {
    std::fprintf(stderr, "ovConMan: %s\n", no_room.c_str());
    return 1;
  }
  common::InitDebug();
  const StartCommand command = ParseStartCommand(command_line);

  InstanceLock lock;
  switch (lock.Acquire()) {
    case InstanceLock::State::kHeldByOther:
      common::DebugOut("another manager runs in this session; handing over '" + command_line + "'");
      HandOver(command);
      return 0;
    case InstanceLock::State::kFailed:
      std::fprintf(stderr, "ovConMan: %s\n", lock.error().c_str());
      return 1;
    case InstanceLock::State::kHeld:
      break;
  }

  common::DebugOut("Main", common::kDebugEntry);
  common::GetInfos();
  TerminateStaleServers();
  ovcomm::SweepAbandonedChannels();  // mappings of servers and clients that were killed

  Manager manager(ProgramEnv());
  const std::shared_ptr<void> view = ViewAttacher() ? ViewAttacher()(manager) : nullptr;
  if (!manager.Load(command == StartCommand::kShow)) {
    std::fprintf(stderr,
                 "ovConMan: the hidden window could not be created (%s); check that the "
                 "session's runtime folder (FERNLINK_HOME) is writable\n",
                 std::strerror(errno));
    return 1;
  }
  // Killed politely: end as at message 1410, then leave at once through the
  // exit handlers (mappings and sockets released), never back into the work
  // the signal interrupted. Watched before the window is published, so that
  // whoever can find the manager can also end it politely.
  if (!platform::WatchTerminationSignals([&manager](int signo) {
        common::DebugOut(std::string("ending on ") + platform::TerminationSignalName(signo));
        manager.Unload();
        std::fflush(nullptr);
        std::exit(0);
      })) {
    common::DebugOut("termination signals cannot be watched; a kill ends the manager at once");
  }
  if (!common::WriteRegValue(kHkcu, ovcomm::kCommServerKey, "hWndMain",
                             std::to_string(manager.hwnd()))) {
    // Running but unreachable for other programs: say so, and serve anyway.
    std::fprintf(stderr,
                 "ovConMan: hWndMain could not be written; other programs cannot find the "
                 "manager. Check that the registry store %s is writable\n",
                 platform::registry::StorePath().c_str());
  }
  // The hardware keys are brought in line with the machine here, before
  // TimerInit reads the port list, and kept so from then on.
  const platform::DeviceNotifier notifier(manager.hwnd(), platform::DeviceNotifier::Options{});
  if (notifier.last().error != 0) common::DebugOut("hardware keys: " + notifier.last().message);
  if (!notifier.monitor_error().empty()) common::DebugOut(notifier.monitor_error());

  common::DebugOut("Main", common::kDebugExit);
  return platform::RunLoop();
}

}  // namespace conman
