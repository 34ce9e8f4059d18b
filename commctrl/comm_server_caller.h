// The comm server's caller window: starts ovCommX, asks it for ports and
// learns whether a phone answers on them.
//
// This is the part of the protocol that the connection manager plays for
// its servers: start the program with the window's handle, wait for 1364
// (the server's main window), post 1361 with the port number and wait for
// 1362 (the port window). Connect (1475) and disconnect (1476) indications
// for the port then arrive at this window, their texts in "ovCommMain".
//
// Every wait pumps the event loop, so other windows of the process keep
// working meanwhile, and ends as soon as the server is gone. Results follow
// the protocol's codes (common/ovcomm_protocol.h); -16 means the awaited
// answer did not come in time, kErrServerEnded (message_inbox.h) that the
// server's process ended before it answered.
#pragma once

#include <cstdint>
#include <string>

#include "commctrl/message_inbox.h"
#include "platform/window.h"

namespace commctrl {

// The program's file name; it is looked for beside the running program
// first, then on PATH.
constexpr const char* kCommServerProgram = "ovCommX";

// lParam of 1379: close the port now (after draining what it sent).
constexpr int32_t kCloseNow = 1;
// Quit modes of 1410: end the port object when the port is idle; end the
// server process at once.
constexpr int32_t kQuitWhenIdle = 1;
constexpr int32_t kQuitEndProcess = 3;

class CommServerCaller {
 public:
  CommServerCaller() = default;
  ~CommServerCaller();
  CommServerCaller(const CommServerCaller&) = delete;
  CommServerCaller& operator=(const CommServerCaller&) = delete;

  // Creates the caller window and starts the server with its handle, then
  // waits up to `timeout_ms` for 1364. 0 on success; -1 the program was
  // not found; -4 it could not be started or ended at once; -16 it did not
  // report ready in time. *error (when given) says what failed and what to
  // do. `program` overrides the look-up (a path).
  int32_t Start(int64_t timeout_ms, std::string* error, const std::string& program = "");

  // Asks the server for port `port` (1361 with `flags`, see ovcomm::kAdd...)
  // and waits for 1362. 0 with *port_window set, the refusal code of 1362,
  // -16, or kErrServerEnded.
  int32_t AddPort(int32_t port, uint32_t flags, int64_t timeout_ms, platform::HWND* port_window);

  // Has the port object check for a phone now (1456) and returns as soon as
  // the outcome is known: 0 with *connect set the moment a phone is
  // reported (1475; the check's end, 1457, may still be on its way), 0 with
  // *connect empty when the check ended (1457) without one; -16 when
  // neither came in time, kErrServerEnded when the server ended meanwhile.
  int32_t CheckPhone(platform::HWND port_window, int64_t timeout_ms, std::string* connect);

  // The latest connect indication received so far ("" when none, or when a
  // disconnect indication came after it). Consumes 1475/1476.
  std::string TakeConnectString();

  // Posts 1410 with the quit mode and waits for 1411. 0 or -16.
  int32_t QuitPort(platform::HWND port_window, int32_t mode, int64_t timeout_ms);

  // Destroys the caller window, after which the server ends by itself
  // (its watchdog finds no caller, within 2.5 s), and waits up to
  // `wait_exit_ms` for the process to end. True when it ended (or was never
  // started).
  bool Close(int64_t wait_exit_ms);

  // Lets the port and the server go at once, for a caller that is done:
  // closes the port now (1379 with "close now"; 1380 says the device was
  // given back), then asks the server to end (1410 with quit mode 3) and
  // waits up to `wait_ms` for its process to end. When the port could not
  // be closed at once, the port object is asked to quit when idle (1410
  // with mode 1) instead and the server left to its watchdog, waited for up
  // to `watchdog_wait_ms`. The caller window is destroyed in any case. True
  // when the server's process ended (or was never started).
  bool Release(platform::HWND port_window, int64_t wait_ms, int64_t watchdog_wait_ms);

  platform::HWND hwnd() const { return inbox_.hwnd(); }
  platform::HWND main_window() const { return main_window_; }
  int32_t pid() const { return pid_; }
  Inbox& inbox() { return inbox_; }

 private:
  // The result of a wait that got no answer: why the server is gone, or -16.
  int32_t NoAnswer() const;
  // The result of a post that failed: the server gone, or -16.
  int32_t PostFailed();

  Inbox inbox_;
  platform::HWND main_window_ = 0;
  int32_t pid_ = 0;
  std::string connect_;
};

}  // namespace commctrl
