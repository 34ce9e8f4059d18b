/*
 * Drives the comm server from the caller's side. Start opens the caller window, launches the
 * program with that window's handle and pumps until the server reports its main window. AddPort,
 * CheckPhone and QuitPort then post to the main window or a port window and wait on the same
 * inbox. TakeConnectString keeps the latest connect text in connect_ across calls. Release and
 * Close end the relation: Close destroys the window and waits for the process, and pid_ stays set
 * until its end is seen.
 */
#include "commctrl/comm_server_caller.h"

#include <cerrno>
#include <cstring>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/session.h"

namespace commctrl {

namespace {

// Windows show mode "minimised, not activated", as a caller starts the server.
constexpr int32_t kShowMinNoActive = 7;

// error may be null; then nothing is reported.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

// Only the window is closed; the process is not waited for.
CommServerCaller::~CommServerCaller() { inbox_.Close(); }

int32_t CommServerCaller::Start(int64_t timeout_ms, std::string* error,
                                const std::string& program) {
  namespace proc = platform::process;
  // A given program path is used as is, skipping the look-up.
  const std::string path = program.empty() ? proc::FindProgram(kCommServerProgram) : program;
  if (path.empty()) {
    SetError(error, std::string("the comm server program ") + kCommServerProgram +
                        " was not found beside this program (" + proc::ExecutableDir() +
                        ") nor on PATH; build it or install it next to this program");
    return ovcomm::kErrNothing;
  }
  // The window is opened once; a later Start reuses it.
  if (inbox_.hwnd() == 0 && !inbox_.Open("Fernlink comm control")) {
    const std::string refused = platform::SessionError();
    SetError(error, !refused.empty() ? refused
                                     : std::string("cannot create a window in this session (") +
                                           std::strerror(errno) +
                                           "); check that FERNLINK_HOME or the runtime folder is "
                                           "writable");
    return ovcomm::kErrOpenFailed;
  }
  inbox_.SetChannel(ovcomm::kMainChannel);
  const proc::StartResult started =
      proc::Start(path, {std::to_string(inbox_.hwnd())}, kShowMinNoActive);
  if (started.pid == 0) {
    SetError(error, "cannot start " + path + ": " + std::strerror(started.error));
    return ovcomm::kErrOpenFailed;
  }
  pid_ = started.pid;
  std::optional<Received> ready;
  // The pump also ends when the process dies, so a crash does not wait out the whole timeout.
  platform::PumpUntil(
      [&] {
        ready = inbox_.Take(ovcomm::WM_ovCommServerReady);
        return ready.has_value() || !proc::IsAlive(pid_);
      },
      timeout_ms);
  // One more take after the pump catches a ready message not yet taken when the pump stopped, e.g.
  // when it stopped on the timeout.
  if (!ready) ready = inbox_.Take(ovcomm::WM_ovCommServerReady);
  // A ready message with a zero handle counts as no ready at all.
  if (!ready || ready->wparam == 0) {
    const bool alive = proc::IsAlive(pid_);
    // The seconds are whole: a timeout of 2500 ms reads "2 s".
    SetError(error, alive ? path + " (pid " + std::to_string(pid_) +
                                ") did not report ready within " +
                                std::to_string(timeout_ms / 1000) + " s"
                          : path + " ended right after its start; run it by hand to see why");
    // A server still running is killed and pid_ cleared, so a later Close does not wait on it.
    if (alive) proc::Kill(pid_);
    pid_ = 0;
    return alive ? ovcomm::kErrTimeout : ovcomm::kErrOpenFailed;
  }
  main_window_ = ready->wparam;
  // Watching the main window lets later waits end at once when it goes.
  inbox_.WatchPeer(main_window_);
  return ovcomm::kOk;
}

int32_t CommServerCaller::AddPort(int32_t port, uint32_t flags, int64_t timeout_ms,
                                  platform::HWND* port_window) {
  // Bits of port outside kAddPortMask are dropped before flags are OR'ed in.
  const uint32_t lparam = (static_cast<uint32_t>(port) & ovcomm::kAddPortMask) | flags;
  if (!platform::PostMessage(main_window_, ovcomm::WM_ovCommAddInstance, inbox_.hwnd(),
                             static_cast<platform::LPARAM>(lparam))) {
    return PostFailed();
  }
  const std::optional<Received> cfm = inbox_.WaitFor(ovcomm::WM_ovCommAddInstanceCfm, timeout_ms);
  if (!cfm) return NoAnswer();
  // A nonzero lParam is the refusal; a zero lParam without a window handle is reported as
  // kErrNothing.
  if (cfm->lparam != 0 || cfm->wparam == 0)
    return cfm->lparam != 0 ? cfm->lparam : ovcomm::kErrNothing;
  *port_window = cfm->wparam;
  return ovcomm::kOk;
}

std::string CommServerCaller::TakeConnectString() {
  while (std::optional<Received> r =
             inbox_.TakeAny({ovcomm::WM_ovCommConnectInd, ovcomm::WM_ovCommDisconnectInd})) {
    // Indications are taken in arrival order: a disconnect clears the string, a connect with text
    // sets it, one without text leaves it as it was.
    if (r->msg == ovcomm::WM_ovCommDisconnectInd) {
      connect_.clear();
    } else if (r->has_text) {
      connect_ = common::Utf16ToUtf8(r->text);
    }
  }
  return connect_;
}

int32_t CommServerCaller::CheckPhone(platform::HWND port_window, int64_t timeout_ms,
                                     std::string* connect) {
  // connect_ is cleared so that a phone reported before this check is not taken for its result.
  connect_.clear();
  connect->clear();
  if (!platform::PostMessage(port_window, ovcomm::WM_ovCommCheckComm, inbox_.hwnd(), 0)) {
    return PostFailed();
  }
  // A check reports its phone (1475) just before it ends (1457), and the
  // server's messages arrive in order: taking 1457 first and then the
  // connect string sees a 1475 that came with it.
  bool check_ended = false;
  const Inbox::WaitEnd end = inbox_.Wait(
      [&] {
        if (inbox_.Take(ovcomm::WM_ovCommCheckCommCfm)) check_ended = true;
        return !TakeConnectString().empty() || check_ended;
      },
      timeout_ms);
  *connect = connect_;
  // A reported phone counts as success even when the wait then timed out or the peer went.
  if (!connect->empty() || end == Inbox::WaitEnd::kDone) return ovcomm::kOk;
  return end == Inbox::WaitEnd::kPeerGone ? inbox_.peer_gone() : ovcomm::kErrTimeout;
}

int32_t CommServerCaller::QuitPort(platform::HWND port_window, int32_t mode, int64_t timeout_ms) {
  // The quit mode travels as the lParam.
  if (!platform::PostMessage(port_window, ovcomm::WM_ovCommQuit, inbox_.hwnd(), mode)) {
    return PostFailed();
  }
  return inbox_.WaitFor(ovcomm::WM_ovCommQuitCfm, timeout_ms) ? ovcomm::kOk : NoAnswer();
}

bool CommServerCaller::Release(platform::HWND port_window, int64_t wait_ms,
                               int64_t watchdog_wait_ms) {
  // With no started server, or a peer already gone, nothing is posted: only the window is closed
  // and the process waited for.
  if (pid_ == 0 || inbox_.CheckPeer() != 0) return Close(wait_ms);
  bool closed = false;
  if (port_window != 0 && platform::PostMessage(port_window, ovcomm::WM_ovCommClose, inbox_.hwnd(),
                                                ovcomm::ToLParam(ovcomm::CloseMode::kNow))) {
    const std::optional<Received> cfm = inbox_.WaitFor(ovcomm::WM_ovCommCloseCfm, wait_ms);
    // closed needs a close confirmation carrying kOk; without a port window it stays false.
    closed = cfm && cfm->lparam == ovcomm::kOk;
  }
  // Ending the process skips its clean-up. The port, which the next program
  // waits for, was given back whole by the close above; the session sweeps
  // what else a dead process leaves (its socket, its mappings).
  if (closed && platform::PostMessage(port_window, ovcomm::WM_ovCommQuit, inbox_.hwnd(),
                                      ovcomm::ToLParam(ovcomm::QuitMode::kEndProcess))) {
    return Close(wait_ms);
  }
  if (port_window != 0) {
    platform::PostMessage(port_window, ovcomm::WM_ovCommQuit, inbox_.hwnd(),
                          ovcomm::ToLParam(ovcomm::QuitMode::kQuitWhenIdle));
  }
  // The watchdog wait applies when the port was not given back or the end request could not be
  // posted.
  return Close(watchdog_wait_ms);
}

int32_t CommServerCaller::NoAnswer() const {
  // Reads the reason the inbox already recorded, without checking the peer again.
  return inbox_.peer_gone() != 0 ? inbox_.peer_gone() : ovcomm::kErrTimeout;
}

int32_t CommServerCaller::PostFailed() {
  // Unlike NoAnswer, this asks CheckPeer to look at the peer now.
  const int32_t gone = inbox_.CheckPeer();
  return gone != 0 ? gone : ovcomm::kErrTimeout;
}

bool CommServerCaller::Close(int64_t wait_exit_ms) {
  inbox_.Close();
  main_window_ = 0;
  if (pid_ == 0) return true;
  const int32_t pid = pid_;
  const bool ended =
      platform::PumpUntil([pid] { return !platform::process::IsAlive(pid); }, wait_exit_ms);
  // pid_ stays set when the process outlived the wait, so a later Close waits for it again.
  if (ended) pid_ = 0;
  return ended;
}

}  // namespace commctrl
