// The debug sink test program (fl_debug_sink) as a child process: a remote
// debug window in a program of its own, which records what reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"
#include "tests/support/program.h"

namespace fltest {

// Ends the sink's message loop.
constexpr uint32_t kDebugSinkQuit = 0x8001;

class DebugSinkProcess {
 public:
  // Starts the sink, which appends every line it receives to `record` and
  // answers the debug query with `query_answer`; waits for its window (up
  // to kProcessDeadlineMs).
  DebugSinkProcess(const std::string& record, int32_t query_answer);
  ~DebugSinkProcess();
  DebugSinkProcess(const DebugSinkProcess&) = delete;
  DebugSinkProcess& operator=(const DebugSinkProcess&) = delete;

  // 0 when the sink did not start.
  platform::HWND hwnd() const { return hwnd_; }
  std::vector<std::string> Records() const;

 private:
  std::string record_;
  Program program_;
  platform::HWND hwnd_ = 0;
};

}  // namespace fltest
