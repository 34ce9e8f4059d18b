/*
 * Builds the debug log lines and reads the settings that govern them, all kept in one process-wide
 * DebugState. InitDebug reads the log file name and level from several registry places, the first
 * one that has a value winning, then lets InitRemoteDebug set the mode and the window. DebugOut
 * puts together any pending error line, the time stamp, the prefix, the indent and the entry or
 * exit markers, and it updates the state before sending. It then sends the text by mode: mode 2 as
 * text messages, any other mode of 2 or more through the shared mapping, and below that appended
 * to the file. While logging is off, a call only counts and now and then rereads the registry.
 */
#include "common/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "common/debug_state.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/registry.h"

namespace common {

using debug_internal::DebugState;
using debug_internal::kFernlinkDebugKey;
using debug_internal::kFernlinkKey;
using debug_internal::kOrvaleDebugKey;
using debug_internal::ReadNumber;
using debug_internal::ReadSetting;
using debug_internal::State;
namespace reg = platform::registry;

namespace {

// The 51st nested entry without an exit resets the indent to none.
constexpr size_t kMaxIndent = 50;
// A level of 0x12 stamps each line; a level of 2 does not.
constexpr int32_t kTimeStampBit = 0x10;
constexpr int32_t kComponentMissing = 339;

std::string ExecutableName() {
  char path[4096];
  // readlink writes no terminator, so the text is built from n bytes; a failure gives an empty
  // name and the prefix "[] ".
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string full(path, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";  // the file was replaced while running
  if (full.size() > deleted.size() &&
      full.compare(full.size() - deleted.size(), deleted.size(), deleted) == 0) {
    full.resize(full.size() - deleted.size());
  }
  // With no slash, npos + 1 wraps to 0 and the whole text is kept.
  return full.substr(full.find_last_of('/') + 1);
}

std::string FirstText(std::initializer_list<std::pair<uint32_t, const char*>> places,
                      const char* name) {
  // The first place with a non-empty value wins; the later ones are not read.
  for (const auto& [hive, key] : places) {
    std::string v = ReadSetting(hive, key, name);
    if (!v.empty()) return v;
  }
  return "";
}

int32_t ReadLevel() {
  // A stored 0 counts as unset, so the next place is tried.
  int32_t level = ReadNumber(reg::kCurrentUser, kFernlinkKey, "DebugLevel");
  if (level == 0) level = ReadNumber(reg::kCurrentUser, kOrvaleDebugKey, "Level");
  if (level == 0) level = ReadNumber(reg::kLocalMachine, kFernlinkKey, "Level");
  return level;
}

std::string TimeStamp() {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, platform::SecondsSinceMidnight(),
                               std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void AppendToFile(const std::string& path, const std::string& lines) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;  // a log that cannot be opened is passed over
  // One write per call keeps the lines of concurrent processes whole.
  size_t done = 0;
  // A short write is followed by the rest, and EINTR is retried; a zero or failed write abandons
  // the line.
  while (done < lines.size()) {
    const ssize_t n = write(fd, lines.data() + done, lines.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// Logging is off: every 256th call looks whether it was switched on since.
void RecheckWhileOff(DebugState& s) {
  ++s.call_counter;
  // The counter's low 8 bits are all ones once every 256 increments.
  if ((s.call_counter & 0xff) != 0xff) return;
  if (ReadNumber(reg::kCurrentUser, kFernlinkDebugKey, "On") != 0 ||
      ReadNumber(reg::kCurrentUser, kOrvaleDebugKey, "On") != 0) {
    // The whole setup is reread, the level and remote mode included.
    InitDebug();
  }
}

std::string TakeErrorText(DebugState& s) {
  if (s.error_number == 0) return "";
  std::string text = std::to_string(s.error_number) + ":" + s.error_description;
  // A line dropped by the remote level filter leaves the error pending; error_shown stops it from
  // reaching stderr a second time.
  if (s.error_number == kComponentMissing && !s.error_shown) {
    s.error_shown = true;
    // The user would have seen a message box; a line on stderr is our box.
    std::fprintf(stderr, "E#%s\n", text.c_str());
  }
  return text;
}

}  // namespace

namespace debug_internal {

DebugState& State() {
  // Created on first use and never destroyed, so the state stays usable until the process ends.
  static DebugState* state = new DebugState;
  return *state;
}

std::string ReadSetting(uint32_t hive, const std::string& key, const std::string& name) {
  return ReadRegValue(hive, key, name);
}

int32_t ReadNumber(uint32_t hive, const std::string& key, const std::string& name) {
  const std::string text = ReadSetting(hive, key, name);
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int32_t value = 0;
  const auto r = std::from_chars(text.data() + i, text.data() + text.size(), value);
  return r.ec == std::errc() ? value : 0;
}

}  // namespace debug_internal

std::string DebugPrefixFor(const std::string& program_file_name) {
  std::string name = program_file_name;
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes, and a leading dot stays: "FLComm.exe" gives "FLComm", ".rc"
  // stays ".rc".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "FLComm") name = "Comm";
  // HALVERN is matched in any case through the upper-cased copy, so "halvern.exe" gives "[HV] ";
  // FLComm must match exactly.
  if (upper == "HALVERN") name = "HV";
  return "[" + name + "] ";
}

void SetDebugProgramName(const std::string& program_file_name) {
  DebugState& s = State();
  s.program_name = program_file_name;
  s.prefix = DebugPrefixFor(program_file_name);
}

void InitDebug() {
  DebugState& s = State();
  s.log_file = FirstText({{reg::kCurrentUser, kFernlinkKey},
                          {reg::kCurrentUser, kOrvaleDebugKey},
                          {reg::kLocalMachine, kFernlinkKey},
                          {reg::kLocalMachine, kOrvaleDebugKey}},
                         "DebugFile");
  s.level = ReadLevel();
  // Without any level, an "On" switch under either hive turns logging on at level 2.
  if (s.level == 0 && (ReadNumber(reg::kCurrentUser, kOrvaleDebugKey, "On") != 0 ||
                       ReadNumber(reg::kLocalMachine, kOrvaleDebugKey, "On") != 0)) {
    s.level = 2;
  }
  // A named log file alone switches logging on, even at level 0.
  s.enabled = !s.log_file.empty() || s.level > 0;
  s.prefix = DebugPrefixFor(s.program_name.empty() ? ExecutableName() : s.program_name);
  InitRemoteDebug();
}

void SetDebugError(int32_t number, const std::string& description) {
  DebugState& s = State();
  s.error_number = number;
  s.error_description = description;
}

bool IsDevelopmentRun() { return false; }

void ResetDebugState() {
  DebugState& s = State();
  // The mapping object is set aside before the reset so that it can be closed and then put back.
  cMemMappedFile* shared = s.shared;
  s = DebugState{};
  if (shared) shared->MemClose();
  // The close logs a line, counted as a call while off: start again after it.
  s = DebugState{};
  s.shared = shared;  // the object itself is kept for the life of the process
}

void DebugOut(const std::string& text, int32_t kind, int32_t level, const std::string& prefix) {
  DebugState& s = State();
  if (!s.enabled) {
    RecheckWhileOff(s);
    return;
  }
  const std::string error_text = TakeErrorText(s);
  const std::string& p = prefix.empty() ? s.prefix : prefix;
  // An exit trace steps back out before it is written.
  std::string indent = s.indent;
  // An indent of two spaces becomes one for the exit line, and that shorter indent is also the one
  // stored below.
  if (!p.empty() && kind == kDebugExit && !indent.empty()) indent.pop_back();

  std::string open, close;
  if (kind == kDebugEntry) {
    open = "<", close = ">_";
  } else if (kind == kDebugExit) {
    open = "</", close = ">";
  } else if (kind != kDebugLine) {
    close = std::to_string(kind);
  }
  const std::string stamp = (s.level & kTimeStampBit) ? TimeStamp() + ":" : "";
  const std::string line = p + indent + open + text + close + "\r\n";
  const std::string error_line = error_text.empty() ? "" : p + indent + error_text + "\r\n";

  // Only remote modes filter by level; the file gets every level.
  const bool remote = s.mode >= 2;
  // A line filtered out here leaves everything, the indent too, as it was.
  if (remote && s.level < level) return;
  // State first: a remote send pumps, and a handler may log meanwhile.
  s.error_number = 0;
  s.error_description.clear();
  s.error_shown = false;
  s.indent = indent;
  // The entry line itself keeps the old indent; only the lines after it are indented one more.
  if (kind == kDebugEntry) {
    s.indent += ' ';
    if (s.indent.size() > kMaxIndent) s.indent.clear();
  }
  const std::string out = error_line + stamp + line;
  if (remote) {
    if (s.mode == 2) {
      SendDebugText(out);
    } else {
      SendDebugShared(out);
    }
  } else if (s.level != -1 && !s.log_file.empty()) {
    AppendToFile(s.log_file, out);
  }
}

}  // namespace common
