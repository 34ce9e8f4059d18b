/*
 * Plays a connection manager client from the test process over bare window messages. Attach must
 * succeed first: it opens the inbox window and output channel, finds the manager through hWndMain
 * and posts the attach, and later requests go to manager_ or port_window_. Texts are written into
 * a named channel and sent as packed references. Incoming indications are drained into
 * indications_ beside a parallel used_ flag, so each wait hands out an indication at most once.
 */
#include "tests/e2e_conman/manager_client.h"

#include <cstdlib>

#include "common/ovcomm_channel.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/registry.h"
#include "tests/support/program.h"

namespace fltest {
namespace {

// Keeps ASCII code units and turns every other one into '?', so tests compare plain bytes.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Writes `text` into the named channel; its reference, 0 on failure.
int32_t WriteText(const std::string& channel_name, const std::string& text) {
  // The reference packs the position and length of the last write; if they do not fit, value_or
  // gives 0, the same as a failed write.
  auto channel = ovcomm::OpenMessageChannel(channel_name);
  if (channel->MemWrite(text) != 0) return 0;
  return ovcomm::PackTextRef(static_cast<uint32_t>(channel->LastWritePos()),
                             static_cast<uint32_t>(channel->LastWriteLength()))
      .value_or(0);
}

}  // namespace

platform::HWND ManagerWindow() {
  const std::string text =
      common::ReadRegValue(platform::registry::kCurrentUser, ovcomm::kCommServerKey, "hWndMain");
  // atol gives 0 for an empty or non-numeric value, which callers read as no manager.
  return static_cast<platform::HWND>(std::atol(text.c_str()));
}

platform::HWND WaitForManagerWindow(int64_t timeout_ms) {
  platform::HWND found = 0;
  const int64_t end = RealMs() + timeout_ms;
  while (RealMs() < end) {
    found = ManagerWindow();
    // IsWindow rejects a handle a killed manager left in hWndMain, so the loop keeps waiting for a
    // new one instead of returning the stale one.
    if (found != 0 && platform::IsWindow(found)) return found;
    platform::PumpFor(20);
  }
  return 0;
}

ManagerClient::~ManagerClient() { Close(); }

bool ManagerClient::Attach(const std::string& name, int64_t timeout_ms, std::string* error) {
  if (inbox_.hwnd() == 0) {
    if (!inbox_.Open("e2e manager client")) {
      *error = "no window: " + commctrl::WindowOpenError();
      return false;
    }
    if (inbox_.SetChannel(ovcomm::ClientOutChannel(inbox_.hwnd())) != 0) {
      *error = "no output channel: " + inbox_.channel_error();
      return false;
    }
  }
  manager_ = WaitForManagerWindow(timeout_ms);
  if (manager_ == 0) {
    *error = "no live manager window in hWndMain";
    return false;
  }
  // An empty name goes as reference 0 rather than as an empty text.
  const int32_t ref = name.empty() ? 0 : WriteText(ovcomm::kMainChannel, name);
  inbox_.WatchPeer(manager_);
  if (!platform::PostMessage(manager_, ovcomm::WM_ovCommAttach, inbox_.hwnd(), ref)) {
    *error = "the post of 1444 failed";
    return false;
  }
  if (!inbox_.WaitFor(ovcomm::WM_ovCommAttachCfm, timeout_ms)) {
    *error = "no 1445 from the manager";
    return false;
  }
  return true;
}

bool ManagerClient::Detach(int64_t timeout_ms) {
  if (!platform::PostMessage(manager_, ovcomm::WM_ovCommDetach, inbox_.hwnd(), 0)) return false;
  return inbox_.WaitFor(ovcomm::WM_ovCommDetachCfm, timeout_ms).has_value();
}

void ManagerClient::Close() { inbox_.Close(); }

void ManagerClient::Collect() {
  for (;;) {
    // Takes only the three indication kinds that are already queued, without waiting, and stops
    // when none is left.
    auto r = inbox_.TakeAny({ovcomm::WM_ovCommDeviceKnownInd, ovcomm::WM_ovCommConnectInd,
                             ovcomm::WM_ovCommDisconnectInd});
    if (!r) return;
    Indication ind;
    ind.msg = r->msg;
    ind.text = Narrow(r->text);
    ind.device = ovcomm::ParseDeviceString(ind.text);
    ind.at = RealMs();
    indications_.push_back(ind);
    // used_ grows with indications_, so the two stay the same length and share indices.
    used_.push_back(false);
  }
}

const std::vector<Indication>& ManagerClient::indications() {
  Collect();
  return indications_;
}

std::optional<Indication> ManagerClient::WaitIndication(uint32_t msg, const std::string& contains,
                                                        int64_t timeout_ms) {
  std::optional<Indication> found;
  auto look = [&] {
    Collect();
    // Scans in arrival order, so the oldest unused match wins; marking it used makes a later wait
    // with the same filter skip it.
    for (size_t i = 0; i < indications_.size(); ++i) {
      if (used_[i] || indications_[i].msg != msg) continue;
      if (indications_[i].text.find(contains) == std::string::npos) continue;
      used_[i] = true;
      found = indications_[i];
      return true;
    }
    return false;
  };
  inbox_.WatchPeer(0);
  platform::PumpUntil(look, timeout_ms);
  inbox_.WatchPeer(manager_);
  return found;
}

std::optional<Indication> ManagerClient::WaitPhone(const std::string& com, int64_t timeout_ms) {
  const int64_t end = RealMs() + timeout_ms;
  while (RealMs() < end) {
    // Each pass gets the time left to the shared deadline: with 60000 ms and a probe record after
    // 2000 ms, the next wait gets about 58000. Records without baud rate or manufacturer are
    // consumed and skipped.
    auto ind = WaitIndication(ovcomm::WM_ovCommConnectInd, com + "|", end - RealMs());
    if (!ind) break;
    if (ind->device && ind->device->port == com && ind->device->baudrate > 0 &&
        !ind->device->manufacturer.empty())
      return ind;
  }
  return std::nullopt;
}

int32_t ManagerClient::WaitOpenCfm(int64_t timeout_ms, platform::HWND* port_window) {
  auto cfm = inbox_.WaitFor(ovcomm::WM_ovCommOpenCfm, timeout_ms);
  if (!cfm) return ovcomm::kErrTimeout;
  // A refusal carries the manager's own window, so port_window_ keeps the port opened before,
  // while the caller's out value still gets that wParam.
  if (cfm->wparam != manager_) port_window_ = cfm->wparam;
  if (port_window != nullptr) *port_window = cfm->wparam;
  return cfm->lparam;
}

int32_t ManagerClient::OpenPort(int32_t port, int64_t timeout_ms, platform::HWND* port_window) {
  if (!platform::PostMessage(manager_, ovcomm::WM_ovCommOpen, inbox_.hwnd(), port))
    return ovcomm::kErrBusy;
  return WaitOpenCfm(timeout_ms, port_window);
}

int32_t ManagerClient::OpenById(const std::string& id, int64_t timeout_ms,
                                platform::HWND* port_window) {
  const int32_t ref = id.empty() ? 0 : WriteText(ovcomm::kMainChannel, id);
  if (!platform::PostMessage(manager_, ovcomm::WM_ovCommOpenById, inbox_.hwnd(), ref))
    return ovcomm::kErrBusy;
  return WaitOpenCfm(timeout_ms, port_window);
}

std::optional<std::string> ManagerClient::SendReceive(const std::string& command,
                                                      int64_t timeout_ms) {
  // The port gets the command line as it goes on the wire, CR included.
  const int32_t ref = WriteText(ovcomm::ClientInChannel(inbox_.hwnd()), command + "\r");
  // Without a port window from an earlier successful open there is nothing to send to.
  if (ref == 0 || port_window_ == 0) return std::nullopt;
  if (!platform::PostMessage(port_window_, ovcomm::WM_ovCommSendReceive, inbox_.hwnd(), ref))
    return std::nullopt;
  // The send confirmation needs lParam 0 before the answer is awaited; each wait gets the full
  // timeout, so the call can take up to twice timeout_ms.
  auto sent = inbox_.WaitFor(ovcomm::WM_ovCommSendCfm, timeout_ms);
  if (!sent || sent->lparam != 0) return std::nullopt;
  auto answer = inbox_.WaitFor(ovcomm::WM_ovCommReceiveCfm, timeout_ms);
  if (!answer || !answer->has_text) return std::nullopt;
  return Narrow(answer->text);
}

}  // namespace fltest
