/*
 * Implements Output. Each Write writes and flushes standard output at once. The first failure,
 * through Failed, sets ok_ to false for good, and g_reported keeps the message to one per program,
 * whichever Output failed.
 */
#include "commctrl/flcomm_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace flcomm {

namespace {

// One message per program, however many writes failed.
bool g_reported = false;

void SayWriteFailed(const char* command, int err) {
  if (g_reported) return;
  g_reported = true;
  std::fprintf(stderr, "flcomm%s%s: cannot write to standard output: %s\n", *command ? " " : "",
               command, std::strerror(err != 0 ? err : EIO));
}

}  // namespace

void Output::Failed() {
  if (!ok_) return;
  ok_ = false;
  SayWriteFailed(command_, errno);
}

void Output::Write(const std::string& text) {
  if (!ok_) return;
  // errno is cleared first, so a failure that sets no errno is reported as EIO instead of an old
  // error.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    Failed();
  }
}

bool Output::Finish() {
  if (ok_) {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) Failed();
  }
  return ok_;
}

bool FinishStandardOutput(const char* command) {
  Output out(command);
  return out.Finish();
}

}  // namespace flcomm
