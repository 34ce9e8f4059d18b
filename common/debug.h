// The debug log: one call, DebugOut, traced by every routine worth tracing.
//
// Logging is off unless switched on in the registry (InitDebug reads the
// settings). When on, each line goes either to the log file named there
// (opened, appended to and closed per line, created 0600, CR LF line ends)
// or to a remote debug window of another process: mode 2 sends the line in
// 8-character pieces (WM_DEBUG_TEXT), mode 3 writes it into the shared
// mapping "FLDebug" and sends its position (WM_DEBUG_SHARED). Both are
// SendMessage calls: the logging process waits until the window handled them.
//
// While logging is off a call costs a counter increment; every 256th call
// looks at the registry again, so switching logging on takes effect in a
// running program. Nothing here fails or throws. One thread per program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace common {

// Kinds of DebugOut line.
constexpr int32_t kDebugEntry = 0;   // "<name>_", indents what follows
constexpr int32_t kDebugExit = 999;  // "</name>"
constexpr int32_t kDebugLine = -1;   // the text as it is

// Messages to the remote debug window.
constexpr uint32_t WM_DEBUG_TEXT = 29797;
constexpr uint32_t WM_DEBUG_QUERY = 29798;
constexpr uint32_t WM_DEBUG_SHARED = 29799;
// A remote window answers WM_DEBUG_QUERY with this when it wants the log.
constexpr int32_t kDebugQueryWanted = 815;
// Name of the remote debug mapping.
inline constexpr const char* kDebugMappingName = "FLDebug";

// Writes one line. kind: kDebugEntry, kDebugExit, kDebugLine, or any other
// number n, which is written after the text. level: the message level
// (remote mode sends only levels up to the configured one). prefix: replaces
// the program's "[name] " prefix for this line when not empty.
void DebugOut(const std::string& text, int32_t kind = kDebugLine, int32_t level = 0,
              const std::string& prefix = "");

// Reads the settings and sets up the remote part (InitRemoteDebug).
void InitDebug();
void InitRemoteDebug();

// The two remote transports; each returns the window's answer (0 when the
// window is gone).
int32_t SendDebugText(const std::string& text);
int32_t SendDebugShared(const std::string& text);

// True only inside a development environment; a built program never is.
bool IsDevelopmentRun();

// Hands the error of a failed step to the next DebugOut, which logs
// "<number>:<description>" before its own line. Error 339 (a component
// missing) is also reported on stderr, where the user sees it.
void SetDebugError(int32_t number, const std::string& description);

// The prefix a program of that file name logs with: "[" + name without
// extension + "] ", FLComm as "Comm" and HALVERN (any case) as "HV".
std::string DebugPrefixFor(const std::string& program_file_name);
// Logs under another program name than the executable's (a host that
// embeds the library, or a test standing in for a program).
void SetDebugProgramName(const std::string& program_file_name);

// The (wParam, lParam) pairs that carry a line in WM_DEBUG_TEXT messages:
// 8 characters a message as ANSI bytes, first character lowest, padded with
// NUL. Characters outside the ANSI range go as "?".
std::vector<std::pair<int32_t, int32_t>> PackDebugText(const std::string& text);

// Forgets every setting and the indent, as at process start.
void ResetDebugState();

}  // namespace common
