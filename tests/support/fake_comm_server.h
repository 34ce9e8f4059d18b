// In-process fake comm servers for tests of the connection manager.
//
// Start() stands in for starting the comm server program (it fits
// conman::ManagerEnv::start_server): it gives the "process" an id of its
// own, makes its main window and, unless told otherwise, posts 1364 (the
// main window in wParam) to the window named by the argument. A main window
// answers 1361 the way the real server does: with 1362 carrying the port
// window for the requested port (one window per port and server, made at
// the first request and reused after), or, when configured, with a refusal
// (1362 with no window) or not at all.
//
// Every message any fake window receives is recorded in messages(), so
// that tests see the 1361s, pings and quit requests the manager posted.
// The fake reports for a port window as a port object does: 1475 and 1476
// with the text written into "ovCommMain", 1412 without text, each posted
// to the window that started the server.
//
// Everything lives on the test's thread; the windows go with the object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "platform/window.h"
#include "tests/support/message_recorder.h"

namespace fltest {

class FakeCommServers {
 public:
  // How a server started from now on answers.
  enum class Readiness { kReady, kNeverReady };
  enum class AddInstanceAnswer { kPortWindow, kRefuse, kSilence };

  struct Server {
    int32_t pid = 0;
    platform::HWND main_window = 0;
    platform::HWND caller = 0;  // the window that started it (the argument)
    AddInstanceAnswer answer = AddInstanceAnswer::kPortWindow;
    struct Port {
      int32_t port = 0;
      platform::HWND window = 0;
    };
    std::vector<Port> ports;
  };

  FakeCommServers() = default;
  ~FakeCommServers();
  FakeCommServers(const FakeCommServers&) = delete;
  FakeCommServers& operator=(const FakeCommServers&) = delete;

  // Starts a fake server for the caller window given in decimal; returns
  // its process id (0 when its window could not be made).
  int32_t Start(const std::string& argument);
  // Start() as a function object (ManagerEnv::start_server).
  std::function<int32_t(const std::string&)> Starter();

  void set_readiness(Readiness readiness) { readiness_ = readiness; }
  void set_add_instance_answer(AddInstanceAnswer answer) { answer_ = answer; }

  // The servers started so far, in start order.
  const std::vector<Server>& servers() const { return servers_; }
  int starts() const { return static_cast<int>(servers_.size()); }
  // The pid of the server owning a main or port window; 0 when none does.
  int32_t ServerOf(platform::HWND window) const;
  // The latest port window made for a port (any server); 0 when none.
  platform::HWND PortWindowOf(int32_t port) const;

  // Every message the fake windows received.
  MessageRecorder& messages() { return recorder_; }
  // The lParams of the 1361s a server's main window received, in order.
  std::vector<uint32_t> AddInstanceRequests(int32_t pid) const;

  // Reports for a port window to its server's caller: 1475 or 1476 with the
  // text in "ovCommMain", 1412 without text. False when the window is no
  // fake port window or the post failed.
  bool ReportConnected(platform::HWND port_window, const std::string& text);
  bool ReportDisconnected(platform::HWND port_window, const std::string& text);
  bool ReportClosed(platform::HWND port_window);

  // The server "process" ends: all its windows go (their titles read
  // empty from now on).
  void End(int32_t pid);

 private:
  const Server* FindServer(platform::HWND window) const;
  Server* FindServer(platform::HWND window);
  platform::LRESULT OnMainWindow(platform::HWND window, uint32_t msg, platform::WPARAM wparam,
                                 platform::LPARAM lparam);
  bool Report(platform::HWND port_window, uint32_t msg, const std::string& text);

  Readiness readiness_ = Readiness::kReady;
  AddInstanceAnswer answer_ = AddInstanceAnswer::kPortWindow;
  std::vector<Server> servers_;
  MessageRecorder recorder_;
  std::unique_ptr<common::cMemMappedFile>
      main_channel_;  // "ovCommMain", opened at the first report
  int32_t next_pid_ = 700001;
};

}  // namespace fltest
