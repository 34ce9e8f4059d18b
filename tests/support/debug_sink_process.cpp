#include "tests/support/debug_sink_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_home.h"

namespace fltest {

DebugSinkProcess::DebugSinkProcess(const std::string& record, int32_t query_answer)
    : record_(record) {
  int out[2];
  if (pipe(out) != 0) return;
  const std::string program = BinDir() + "/fl_debug_sink";
  const std::string answer = std::to_string(query_answer);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(program.c_str(), program.c_str(), record.c_str(), answer.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  // The sink prints its window handle on one line once the window exists.
  std::string line;
  char c;
  while (pid_ > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  hwnd_ = static_cast<platform::HWND>(std::strtol(line.c_str(), nullptr, 10));
}

DebugSinkProcess::~DebugSinkProcess() {
  if (pid_ <= 0) return;
  if (!platform::PostMessage(hwnd_, kDebugSinkQuit, 0, 0)) kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::vector<std::string> DebugSinkProcess::Records() const {
  std::ifstream in(record_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace fltest
