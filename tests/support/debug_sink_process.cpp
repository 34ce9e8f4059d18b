/*
 * Runs fl_debug_sink as a child, takes its window handle from the first line it prints, and at
 * destruction asks it to quit through that window before falling back to killing it.
 */
#include "tests/support/debug_sink_process.h"

#include <cstdlib>
#include <fstream>

#include "tests/support/temp_home.h"

namespace fltest {

DebugSinkProcess::DebugSinkProcess(const std::string& record, int32_t query_answer)
    : record_(record) {
  if (!program_.Start({BinDir() + "/fl_debug_sink", record, std::to_string(query_answer)})) return;
  // The sink prints its window handle on one line once the window exists.
  if (!program_.WaitForOutput("\n")) return;
  // strtol reads the leading digits; output that is not a number gives 0, the same value as a sink
  // that did not start.
  hwnd_ = static_cast<platform::HWND>(std::strtol(program_.out().c_str(), nullptr, 10));
}

DebugSinkProcess::~DebugSinkProcess() {
  if (!program_.running()) return;
  // Kill is used only when there is no handle, the quit message cannot be posted, or Wait fails.
  if (hwnd_ != 0 && platform::PostMessage(hwnd_, kDebugSinkQuit, 0, 0) && program_.Wait()) return;
  program_.Kill();
}

std::vector<std::string> DebugSinkProcess::Records() const {
  std::ifstream in(record_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace fltest
