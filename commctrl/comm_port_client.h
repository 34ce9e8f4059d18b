// An attached client of a port window: the side of the protocol that a
// program plays when it talks to a phone through the comm server.
//
// Attach posts 1444 to the port window, which makes the server create the
// client's two mappings: the client writes each command into "ovCommX_In" +
// its window handle and posts 1383 with the text's reference; the server
// answers 1384 (the send result) and, when the send worked, 1387 with the
// phone's answer in "ovCommX_Out" + handle (or a receive result when the
// answer was empty).
//
// Texts are the port's bytes, one character per byte (code 0-255); see
// comm_text.h for the conversion from and to what a user types and reads.
//
// Several commands may be in flight: answers of one port window come back
// in the order of the requests, and PostSendReceive/TakeExchange pair them
// up. SendReceive does one round trip and waits for it. Waits pump the event
// loop, and end at once when the port window is gone: kErrServerEnded
// (message_inbox.h) when the comm server's process ended, and
// kErrPeerWindowClosed when only the port window closed. One thread; not
// copyable (the window procedure refers to it).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "commctrl/message_inbox.h"
#include "common/mem_mapped_file.h"
#include "platform/window.h"

namespace commctrl {

// One command's round trip.
struct Exchange {
  std::u16string command;
  // lParam of 1384; -16 none came in time, or why the port window is gone.
  int32_t send_result = -16;
  // 0 with an answer text, else 1387's result (or -16, or as above).
  int32_t receive_result = -16;
  std::u16string answer;
  bool answered() const { return send_result == 0 && receive_result == 0 && !answer.empty(); }
};

// Longest command one reference can carry at once (a quarter of the part
// of the mapping a reference can address).
constexpr size_t kMaxCommandChars = 0x10000 / 4;

class CommPortClient {
 public:
  CommPortClient() = default;
  ~CommPortClient();
  CommPortClient(const CommPortClient&) = delete;
  CommPortClient& operator=(const CommPortClient&) = delete;

  // Creates the client window (if not done yet) and attaches it to the port
  // window, then makes sure the server has taken the request (a ping that
  // is answered after it). The client's two channels are made (or opened)
  // first and held until Detach. 0; -4 the window or a channel could not be
  // had (last_error() says why); -16 the port window did not answer in
  // time, or why it is gone.
  int32_t Attach(platform::HWND port_window, int64_t timeout_ms);
  // Talks to a port window that already attached this client's window (the
  // connection manager forwarded an open for it): uses `inbox`, whose window
  // and output channel stay its owner's and must outlive this use, and makes
  // (or opens) the input channel. 0; -4 the input channel could not be had
  // (last_error() says why).
  int32_t Adopt(Inbox* inbox, platform::HWND port_window);
  // What the last Attach could not set up, and what to do; empty otherwise.
  const std::string& last_error() const { return last_error_; }
  // Detaches (1446) and destroys the window (a borrowed one is left to its
  // owner); pending commands are dropped.
  void Detach();

  // Asks the port window to open the port (1376), probing the phone's rate
  // when none is known yet. The result of 1378 (0, -1 no device answered,
  // -4 the port failed to open, -12 no usable port, -14 settings refused),
  // -16, or why the port window is gone.
  int32_t Open(int64_t timeout_ms);

  // Has the port object check for a phone now (1456), as a client: 0 with
  // *connect set when a phone was reported (1475) before the check ended
  // (1457), 0 with *connect empty when it ended without one; -16 or why the
  // port window is gone.
  int32_t CheckPhone(int64_t timeout_ms, std::string* connect);

  // Lets the port and its server go, for the last program that uses them:
  // closes the port now (1379 "close now") and, when 1380 says the device
  // was given back, ends the server (1410 mode 3), waiting up to `wait_ms`
  // for its process to end; otherwise asks the port object to quit when idle
  // (1410 mode 1) and leaves the server to its watchdog. Detaches in any
  // case. True when the server's process ended.
  bool EndServer(int64_t wait_ms);

  // Posts request `msg` with `lparam` and waits for its answer `cfm`; the
  // answer's lParam goes to *answer. 0, -16, or why the port window is gone.
  int32_t Request(uint32_t msg, platform::LPARAM lparam, uint32_t cfm, int64_t timeout_ms,
                  platform::LPARAM* answer);

  // Writes the command and posts 1383. 0; -1 empty or longer than
  // kMaxCommandChars; -2 not attached; -4 or -5 the input mapping could not
  // be written; -6 the port window cannot be reached.
  int32_t PostSendReceive(const std::u16string& command);
  // The oldest finished round trip, in the order of the requests.
  bool TakeExchange(Exchange* out);
  // Commands posted whose round trip has not finished.
  size_t pending() const { return pending_.size(); }
  // Pumps until every pending command finished, the port window is gone
  // or `timeout_ms` passed; true when none is pending any more. Once the
  // window is gone, the commands still pending finish with its reason.
  bool WaitIdle(int64_t timeout_ms);

  // One round trip: PostSendReceive, then waits up to `timeout_ms` for its
  // answers. The result is the first failure (post, send or receive result,
  // -16, or why the port window is gone), 0 when an answer came; *out gets
  // the whole exchange.
  int32_t SendReceive(const std::u16string& command, int64_t timeout_ms, Exchange* out);

  platform::HWND hwnd() const { return inbox_->hwnd(); }
  platform::HWND port_window() const { return port_window_; }
  Inbox& inbox() { return *inbox_; }

 private:
  // Creates the window and takes its channels; -4 with last_error_ set.
  int32_t OpenWindowAndChannels();
  // Moves the answers received so far onto the pending commands.
  void Collect();
  // Finishes every pending command with `reason` (the port window is gone).
  void FailPending(int32_t reason);

  Inbox own_inbox_;
  Inbox* inbox_ = &own_inbox_;  // own_inbox_, or one lent by Adopt
  std::unique_ptr<common::cMemMappedFile> input_;
  platform::HWND port_window_ = 0;
  std::deque<Exchange> pending_;
  std::deque<Exchange> finished_;
  std::string last_error_;
};

}  // namespace commctrl
