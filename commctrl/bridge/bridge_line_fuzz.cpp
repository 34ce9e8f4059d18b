// The bridge's line discipline with whatever a program may write, and
// whatever a phone may answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commctrl/bridge/line_discipline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  bridge::LineDiscipline lines;
  // The first half as the program's writes, the second as the answers.
  const size_t half = size / 2;
  lines.Feed(std::string_view(bytes).substr(0, half));
  const std::string answer = bytes.substr(half);
  while (const auto line = lines.TakeCommand()) {
    if (line->empty() || line->size() > bridge::kMaxLineChars) __builtin_trap();
    for (const char c : *line) {
      if (c < 0x20 && c != '\t') __builtin_trap();  // the phone never sees a control byte
    }
    lines.CommandAnswered(answer);
  }
  bridge::FrameAnswer(answer, {false, false, false});
  if (lines.output().bytes() > bridge::kMaxPendingOutput + size) __builtin_trap();
  return 0;
}
