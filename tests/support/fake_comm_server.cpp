/*
 * Stands in for comm server processes inside the test process. Each Start makes a "FormovCommX"
 * window under a counter-based pid, records every message sent to it, and, when readiness_ is
 * kReady, posts WM_ovCommServerReady to the caller named in the argument. Add-instance requests to
 * that window are answered according to answer_: silence, a refusal, or a per-port window that is
 * created once and then reused. The Report functions post indications from a port window to the
 * server's caller, with any text placed in the main message channel. End destroys a pid's windows.
 */
#include "tests/support/fake_comm_server.h"

#include <cstdlib>
#include <optional>

#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"

namespace fltest {

using namespace ovcomm;

FakeCommServers::~FakeCommServers() {
  for (const Server& s : servers_) End(s.pid);
}

std::function<int32_t(const std::string&)> FakeCommServers::Starter() {
  // The closure captures this, so it must not be called after this object is gone.
  return [this](const std::string& argument) { return Start(argument); };
}

int32_t FakeCommServers::Start(const std::string& argument) {
  Server server;
  server.pid = next_pid_++;
  // A non-numeric argument gives caller 0, so no ready message is posted; the first add-instance
  // request then supplies the caller.
  server.caller = static_cast<platform::HWND>(std::strtol(argument.c_str(), nullptr, 10));
  server.answer = answer_;
  const platform::WndProc record = recorder_.Proc();
  server.main_window = platform::CreateWindowHandle(
      "FormovCommX",
      [this, record](platform::HWND w, uint32_t msg, platform::WPARAM wp, platform::LPARAM lp) {
        record(w, msg, wp, lp);
        // Each message is recorded before it is handled, so AddInstanceRequests also sees requests
        // that are answered with silence.
        return OnMainWindow(w, msg, wp, lp);
      });
  // When the window cannot be created, nothing is kept and 0 is returned.
  if (server.main_window == 0) return 0;
  servers_.push_back(server);
  if (readiness_ == Readiness::kReady && server.caller != 0) {
    platform::PostMessage(server.caller, WM_ovCommServerReady, server.main_window, 0);
  }
  return server.pid;
}

// Matches either a main window or one of its port windows; a window of 0 never matches.
const FakeCommServers::Server* FakeCommServers::FindServer(platform::HWND window) const {
  if (window == 0) return nullptr;
  for (const Server& s : servers_) {
    if (s.main_window == window) return &s;
    for (const Server::Port& p : s.ports) {
      if (p.window == window) return &s;
    }
  }
  return nullptr;
}

FakeCommServers::Server* FakeCommServers::FindServer(platform::HWND window) {
  return const_cast<Server*>(static_cast<const FakeCommServers*>(this)->FindServer(window));
}

int32_t FakeCommServers::ServerOf(platform::HWND window) const {
  const Server* server = FindServer(window);
  return server == nullptr ? 0 : server->pid;
}

platform::HWND FakeCommServers::PortWindowOf(int32_t port) const {
  platform::HWND found = 0;
  for (const Server& s : servers_) {
    for (const Server::Port& p : s.ports) {
      // With no break, the last match wins when two servers hold the same port.
      if (p.port == port) found = p.window;
    }
  }
  return found;
}

std::vector<uint32_t> FakeCommServers::AddInstanceRequests(int32_t pid) const {
  std::vector<uint32_t> out;
  for (const Server& s : servers_) {
    if (s.pid != pid) continue;
    for (const Message& m : recorder_.To(s.main_window)) {
      if (m.msg == WM_ovCommAddInstance) out.push_back(static_cast<uint32_t>(m.lparam));
    }
  }
  return out;
}

platform::LRESULT FakeCommServers::OnMainWindow(platform::HWND window, uint32_t msg,
                                                platform::WPARAM wparam, platform::LPARAM lparam) {
  // All other messages are ignored and return 0.
  if (msg != WM_ovCommAddInstance) return 0;
  Server* server = FindServer(window);
  if (server == nullptr) return 0;
  if (server->caller == 0) server->caller = wparam;
  switch (server->answer) {
    case AddInstanceAnswer::kSilence:
      return 0;
    case AddInstanceAnswer::kRefuse:
      platform::PostMessage(wparam, WM_ovCommAddInstanceCfm, 0, kErrNotMain);
      return 0;
    case AddInstanceAnswer::kPortWindow:
      break;
  }
  // Only the bits under kAddPortMask name the port, so the other flags in lparam do not change
  // which window is used.
  const int32_t port = static_cast<int32_t>(static_cast<uint32_t>(lparam) & kAddPortMask);
  platform::HWND port_window = 0;
  for (const Server::Port& p : server->ports) {
    if (p.port == port) port_window = p.window;
  }
  // A repeated request for the same port gets the same window back instead of a new one.
  if (port_window == 0) {
    port_window = platform::CreateWindowHandle(ComName(port), recorder_.Proc());
    if (port_window == 0) return 0;
    server->ports.push_back(Server::Port{port, port_window});
  }
  // The confirmation goes to wparam, the window that asked, not to server->caller.
  platform::PostMessage(wparam, WM_ovCommAddInstanceCfm, port_window, kOk);
  return 0;
}

bool FakeCommServers::Report(platform::HWND port_window, uint32_t msg, const std::string& text) {
  const Server* server = FindServer(port_window);
  // Only port windows report; the main window itself is refused.
  if (server == nullptr || server->main_window == port_window) return false;
  platform::LPARAM lparam = 0;
  if (!text.empty()) {
    // Written the way a port object writes to its caller.
    if (!main_channel_) main_channel_ = OpenMessageChannel(kMainChannel);
    if (main_channel_->MemWrite(text) != 0) return false;
    const std::optional<int32_t> ref =
        PackTextRef(static_cast<uint32_t>(main_channel_->LastWritePos()),
                    static_cast<uint32_t>(main_channel_->LastWriteLength()));
    // If the written position and length cannot be packed, no message is posted and the call
    // returns false.
    if (!ref) return false;
    lparam = *ref;
  }
  return platform::PostMessage(server->caller, msg, port_window, lparam);
}

bool FakeCommServers::ReportConnected(platform::HWND port_window, const std::string& text) {
  return Report(port_window, WM_ovCommConnectInd, text);
}

bool FakeCommServers::ReportDisconnected(platform::HWND port_window, const std::string& text) {
  return Report(port_window, WM_ovCommDisconnectInd, text);
}

bool FakeCommServers::ReportClosed(platform::HWND port_window) {
  return Report(port_window, WM_ovCommTerminatedInd, "");
}

void FakeCommServers::End(int32_t pid) {
  for (Server& s : servers_) {
    if (s.pid != pid) continue;
    // The windows are destroyed, but the entry stays in servers_.
    for (const Server::Port& p : s.ports) platform::DestroyWindow(p.window);
    platform::DestroyWindow(s.main_window);
  }
}

}  // namespace fltest
