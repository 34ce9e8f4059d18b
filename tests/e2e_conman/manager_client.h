// A client program of the connection manager, played by a test through the
// bare message protocol: attach to the window in hWndMain, receive the
// phone table and its changes, open a port by number or identity, and talk
// to the port window it gets.
//
// The manager and the comm servers are real processes; this side runs in
// the test process on its event loop (real clock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"
#include "platform/window.h"

namespace fltest {

// The manager window that hWndMain names, 0 when none is written.
platform::HWND ManagerWindow();
// Waits until hWndMain names a live window (the manager is up); 0 on time-out.
platform::HWND WaitForManagerWindow(int64_t timeout_ms);

struct Indication {
  uint32_t msg = 0;  // 1474, 1475 or 1476
  std::string text;
  std::optional<ovcomm::DeviceString> device;  // when the text has seven fields
  int64_t at = 0;                              // monotonic ms of arrival
};

class ManagerClient {
 public:
  ManagerClient() = default;
  ~ManagerClient();
  ManagerClient(const ManagerClient&) = delete;
  ManagerClient& operator=(const ManagerClient&) = delete;

  // Makes the window and its output channel, writes `name` into
  // "ovCommMain" and posts 1444 to the manager; waits for 1445. False with
  // *error on failure.
  bool Attach(const std::string& name, int64_t timeout_ms, std::string* error);
  // Posts 1446 and waits for 1447; the window stays.
  bool Detach(int64_t timeout_ms);
  // Destroys the window without detaching (a client that crashed).
  void Close();

  // Pumps until an indication `msg` (1475/1476/1474) whose text contains
  // `contains` arrives that no earlier wait returned; nullopt on time-out.
  std::optional<Indication> WaitIndication(uint32_t msg, const std::string& contains,
                                           int64_t timeout_ms);
  // The first 1475 for port `com` ("COMn") that names a phone: manufacturer
  // and baud rate set (a port's table record comes as 1475 without them
  // while it is probed); nullopt on time-out.
  std::optional<Indication> WaitPhone(const std::string& com, int64_t timeout_ms);
  // Every indication received so far, in arrival order.
  const std::vector<Indication>& indications();

  // Open by number (1376 with the port) or by identity (1377 with the text
  // in "ovCommMain"); waits for a 1378. The 1378's lParam; *port_window its
  // wParam when the comm server answered (the manager answers refusals with
  // its own window).
  int32_t OpenPort(int32_t port, int64_t timeout_ms, platform::HWND* port_window);
  int32_t OpenById(const std::string& id, int64_t timeout_ms, platform::HWND* port_window);
  // One AT command (without its CR) to the port window opened last: 1383
  // with the command line in
  // "ovCommX_In" + our handle; the 1387 answer text, nullopt when none came.
  std::optional<std::string> SendReceive(const std::string& command, int64_t timeout_ms);

  platform::HWND hwnd() const { return inbox_.hwnd(); }
  commctrl::Inbox& inbox() { return inbox_; }

 private:
  int32_t WaitOpenCfm(int64_t timeout_ms, platform::HWND* port_window);
  void Collect();

  commctrl::Inbox inbox_;
  platform::HWND manager_ = 0;
  platform::HWND port_window_ = 0;
  std::vector<Indication> indications_;
  size_t taken_ = 0;
  std::vector<bool> used_;
};

}  // namespace fltest
