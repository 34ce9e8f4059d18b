// A remote debug window for tests: records every debug message it gets.
//
//   fl_debug_sink <record file> <answer to WM_DEBUG_QUERY>
//
// Prints its window handle on stdout, then appends one record per line it
// receives: "text:<line>" (WM_DEBUG_TEXT pieces joined), "shared:<line>"
// (read from FLDebug) and "query". Message kQuit ends it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/debug.h"
#include "common/mem_mapped_file.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/debug_sink_process.h"

using common::cMemMappedFile;
using common::kDebugMappingName;
using common::WM_DEBUG_QUERY;
using common::WM_DEBUG_SHARED;
using common::WM_DEBUG_TEXT;

namespace {

// The value comes from the test support, so the process that controls the sink can send it to end
// the loop.
constexpr uint32_t kQuit = fltest::kDebugSinkQuit;

void Record(const std::string& path, const std::string& line) {
  // Each record opens, appends to and closes the file, so a reader sees it while the sink still
  // runs. If the file cannot be opened, the record is dropped without a message.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "ab");
  if (f == nullptr) {
    if (fd >= 0) close(fd);
    return;
  }
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

// Joins WM_DEBUG_TEXT pieces; a NUL or the line's CR LF ends a line.
class TextJoiner {
 public:
  explicit TextJoiner(std::string record) : record_(std::move(record)) {}
  // Each message gives up to eight characters: first wparam, then lparam, with the low byte of
  // each first.
  void Add(int32_t wparam, int32_t lparam) {
    for (int32_t word : {wparam, lparam}) {
      for (int k = 0; k < 4; ++k) {
        const char c = static_cast<char>((static_cast<uint32_t>(word) >> (8 * k)) & 0xff);
        // A NUL ends the line and drops the rest of the message, lparam's bytes included.
        if (c == '\0') {
          Flush();
          return;
        }
        line_ += c;
        // The line is flushed as soon as it ends in CR LF, so one message can end one line and
        // start the next.
        if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) Flush();
      }
    }
  }

 private:
  void Flush() {
    // Returning on an empty line means a NUL just after a flush at CR LF adds no empty record.
    if (line_.empty()) return;
    if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0)
      line_.resize(line_.size() - 2);
    Record(record_, "text:" + line_);
    line_.clear();
  }
  std::string record_;
  std::string line_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fl_debug_sink <record file> <query answer>\n");
    return 2;
  }
  const std::string record = argv[1];
  // atoi gives 0 for an argument that is not a number, and 0 is then the answer to every query.
  const int32_t answer = std::atoi(argv[2]);
  TextJoiner joiner(record);
  cMemMappedFile shared;
  // The name is set before the loop runs, so MemRead opens the mapping that the debug writers use.
  shared.FileMapName = kDebugMappingName;

  const platform::HWND window = platform::CreateWindowHandle(
      "debug sink",
      [&](platform::HWND, uint32_t msg, platform::WPARAM w,
          platform::LPARAM l) -> platform::LRESULT {
        switch (msg) {
          case WM_DEBUG_QUERY:
            Record(record, "query");
            // This value is what the query returns to DebugOut, and the tests expect only
            // kDebugQueryWanted to switch logging on.
            return answer;
          case WM_DEBUG_TEXT:
            joiner.Add(w, l);
            return 0;
          case WM_DEBUG_SHARED: {
            std::string text;
            const int32_t r = shared.MemRead(w, l, text);
            // A failed read still gives a record, so the test sees the error code rather than a
            // missing line.
            if (r != 0) text = "read failed " + std::to_string(r);
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
              text.resize(text.size() - 2);
            Record(record, "shared:" + text);
            return 0;
          }
          case kQuit:
            platform::QuitLoop(0);
            return 0;
          default:
            return 0;
        }
      });
  if (window == 0) {
    std::fprintf(stderr, "fl_debug_sink: cannot create a window\n");
    return 1;
  }
  // When stdout is a pipe it is fully buffered, so the flush is needed for the parent to read the
  // handle before any messages are sent.
  std::printf("%d\n", window);
  std::fflush(stdout);
  // The exit status is whatever RunLoop returns, which is 0 after kQuit.
  return platform::RunLoop();
}
