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
// working meanwhile. Results follow the protocol's codes (common/
// ovcomm_protocol.h); -16 means the awaited answer did not come in time.
#pragma once

#include <cstdint>
#include <string>

#include "commctrl/message_inbox.h"
#include "platform/window.h"

namespace commctrl {

// The program's file name; it is looked for beside the running program
// first, then on PATH.
constexpr const char* kCommServerProgram = "ovCommX";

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
  // or -16.
  int32_t AddPort(int32_t port, uint32_t flags, int64_t timeout_ms, platform::HWND* port_window);

  // Has the port object check for a phone now (1456) and waits for the end
  // of the check (1457). *connect receives the connect string when the check
  // reported a phone (1475) and no disconnect (1476) followed it; it is left
  // empty otherwise. 0 when the check ended, -16 when it did not end in
  // time (a connect string that came meanwhile is still returned).
  int32_t CheckPhone(platform::HWND port_window, int64_t timeout_ms, std::string* connect);

  // The latest connect indication received so far ("" when none, or when a
  // disconnect indication came after it). Consumes 1475/1476.
  std::string TakeConnectString();

  // Posts 1410 with the quit mode and waits for 1411. 0 or -16.
  int32_t QuitPort(platform::HWND port_window, int32_t mode, int64_t timeout_ms);

  // Destroys the caller window, after which the server ends by itself
  // (its watchdog finds no caller), and waits up to `wait_exit_ms` for the
  // process to end. True when it ended (or was never started).
  bool Close(int64_t wait_exit_ms);

  platform::HWND hwnd() const { return inbox_.hwnd(); }
  platform::HWND main_window() const { return main_window_; }
  int32_t pid() const { return pid_; }
  Inbox& inbox() { return inbox_; }

 private:
  Inbox inbox_;
  platform::HWND main_window_ = 0;
  int32_t pid_ = 0;
  std::string connect_;
};

}  // namespace commctrl
