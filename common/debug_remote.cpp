// The remote half of the debug log: lines for a debug window of another
// process, by window messages or through the shared mapping "FLDebug".
#include <cstdint>
#include <string>

#include "common/debug.h"
#include "common/debug_state.h"
#include "common/mem_mapped_file.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace common {

using debug_internal::DebugState;
using debug_internal::kFernlinkDebugKey;
using debug_internal::kOrvaleDebugKey;
using debug_internal::ReadNumber;
using debug_internal::State;
namespace reg = platform::registry;

namespace {

// First non-zero of "name" under the three places a remote setting lives.
int32_t ReadRemoteNumber(const char* name) {
  int32_t v = ReadNumber(reg::kCurrentUser, kFernlinkDebugKey, name);
  if (v == 0) v = ReadNumber(reg::kCurrentUser, kOrvaleDebugKey, name);
  if (v == 0) v = ReadNumber(reg::kLocalMachine, kOrvaleDebugKey, name);
  return v;
}

int32_t Pack(const std::u16string& chars, size_t from) {
  uint32_t word = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char16_t c = from + k < chars.size() ? chars[from + k] : u'\0';
    const uint32_t ansi = c < 0x100 ? c : '?';
    word |= ansi << (8 * k);
  }
  return static_cast<int32_t>(word);
}

}  // namespace

std::vector<std::pair<int32_t, int32_t>> PackDebugText(const std::string& text) {
  const std::u16string chars = Utf8ToUtf16(text);
  std::vector<std::pair<int32_t, int32_t>> pieces;
  for (size_t i = 0; i < chars.size(); i += 8)
    pieces.emplace_back(Pack(chars, i), Pack(chars, i + 4));
  return pieces;
}

void InitRemoteDebug() {
  DebugState& s = State();
  s.remote_window = ReadRemoteNumber("hWnd");
  s.mode = 0;
  if (s.remote_window != 0) {
    s.mode = ReadNumber(reg::kCurrentUser, kFernlinkDebugKey, "Mode");
    if (s.mode == 0) s.mode = ReadNumber(reg::kLocalMachine, kFernlinkDebugKey, "Mode");
    if (s.mode == 0) s.mode = 3;
    // The remote level governs what is sent to the window. Without a window
    // the level configured for the log file stays.
    s.level = ReadRemoteNumber("Level");
  }
  if (!s.enabled && s.remote_window != 0 &&
      ReadNumber(reg::kCurrentUser, kFernlinkDebugKey, "On") != 0) {
    if (platform::SendMessage(s.remote_window, WM_DEBUG_QUERY, 0, 0) == kDebugQueryWanted) {
      s.enabled = true;
    }
  }
  if (s.shared == nullptr) {
    // Kept for the life of the process; the mapping is made at the first write.
    s.shared = new cMemMappedFile;
    s.shared->FileMapName = kDebugMappingName;
    s.shared->SetSharedCursor(true);
  }
  if (s.enabled) DebugOut("remote Debug on, Level:" + std::to_string(s.level));
}

int32_t SendDebugText(const std::string& text) {
  const platform::HWND window = State().remote_window;
  int32_t answer = 0;
  for (const auto& [wparam, lparam] : PackDebugText(text)) {
    answer = platform::SendMessage(window, WM_DEBUG_TEXT, wparam, lparam);
  }
  return answer;
}

int32_t SendDebugShared(const std::string& text) {
  DebugState& s = State();
  if (s.shared == nullptr || s.shared->MemWrite(text) != 0) return SendDebugText(text);
  return platform::SendMessage(s.remote_window, WM_DEBUG_SHARED, s.shared->LastWritePos(),
                               s.shared->LastWriteLength());
}

}  // namespace common
