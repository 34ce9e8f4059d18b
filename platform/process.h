// Processes and the desktop shell: list, find, start, end, open documents.
//
// Programs started here are not left as zombies: each start goes through a
// short-lived intermediate process, so the program is never our child and is
// reaped by the system when it ends. No signal handler is installed and
// waitpid() of the caller's own children is not disturbed.
//
// Results report failure; nothing throws. One thread per program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::process {

struct ProcessInfo {
  int32_t pid = 0;
  // The executable's real path (/proc/<pid>/exe), never what the process
  // says its name is (argv[0] and comm can be set to anything).
  std::string path;
  // One thread of the process (the last listed); filled only when asked.
  int32_t thread_id = 0;
  uint64_t start_time = 0;  // see StartTime
};

// Every live process whose executable this process may read (kernel
// threads, zombies and other users' processes are left out), in ascending
// pid order.
std::vector<ProcessInfo> ListProcesses(bool with_threads);
// The executable's real path ("" when it cannot be read).
std::string ProcessPath(int32_t pid);

// Processes of this session.
//
// Look-ups by program name (is the manager already running, which comm
// servers are stale) must see neither another user's programs nor those of
// another session of this user (a second FERNLINK_HOME side by side, a test
// run beside the desktop). A process belongs to this session when
//   - its real and effective user ids are our real user id,
//   - its executable can be read (/proc/<pid>/exe), which names the real
//     program whatever argv[0] claims, and
//   - its environment (/proc/<pid>/environ, which only the same user and
//     root may read) puts the session's state where ours is: the same
//     FERNLINK_HOME when we have one; otherwise none, and the same
//     XDG_RUNTIME_DIR. These are the variables that choose the runtime
//     folder (session.h); the one that counts for us is read now, with
//     getenv, and for the other process as it was started.
// A program that changes its own environment after start is judged by the
// one it started with; this process always belongs to its own session.
struct SessionPlace {
  std::string fernlink_home;    // "" when unset
  std::string xdg_runtime_dir;  // "" when unset
};
// Ours, from the current environment.
SessionPlace OwnSessionPlace();
// From an environment block as /proc/<pid>/environ holds it ("K=V\0...").
SessionPlace SessionPlaceOf(const std::string& environ_block);
// Whether two places are one session (trailing "/" ignored).
bool SameSessionPlace(const SessionPlace& a, const SessionPlace& b);

// The processes of this session (see above), in ascending pid order.
std::vector<ProcessInfo> ListSessionProcesses(bool with_threads);
bool IsSessionProcess(int32_t pid);
// Ends a process of this session at once (SIGKILL). The process is held by
// a pidfd while it is checked, so a pid that was reused in the meantime is
// never hit; `start_time` (0: not checked) must match as well. false when
// it is not a process of this session or cannot be signalled.
bool TerminateSessionProcess(int32_t pid, uint64_t start_time = 0);
// Exists and has not ended (a zombie has ended).
bool IsAlive(int32_t pid);
// When the process started, in clock ticks since boot (/proc/<pid>/stat).
// With the pid it names one process for good, since pids are reused; 0 when
// there is no such process.
uint64_t StartTime(int32_t pid);
// True while the process that had `pid` and started at `start_time` runs
// (a zombie has ended).
bool IsRunning(int32_t pid, uint64_t start_time);
// Ends the process at once (SIGKILL); false when it cannot be signalled.
bool Kill(int32_t pid);

// Folder of the running executable, without a trailing "/".
std::string ExecutableDir();
// The program a name refers to: a name with "/" as it is; otherwise first
// the running executable's folder, then $PATH. A trailing ".exe" (any case)
// is also tried without it, so "ovCommX.exe" finds ovCommX. "" when none.
std::string FindProgram(const std::string& name);

// Environment variable through which a program we start learns the show
// mode (a Windows SW_ value) it was asked to start in.
inline constexpr const char* kShowModeVariable = "FL_SHOW_MODE";

struct StartResult {
  int32_t pid = 0;  // the started program, 0 on failure
  int error = 0;    // errno of the failure (ENOENT, EACCES, ENOEXEC, ...)
};
// Starts `program` (a path) with `args` (without argv[0]) and the show mode
// in kShowModeVariable; returns once the program runs or failed to start.
StartResult Start(const std::string& program, const std::vector<std::string>& args,
                  int32_t show_mode);

enum class ElevatedStart { kStarted, kDeclined, kFailed };
// Starts `program` with administrator rights through pkexec, waiting while
// the user is asked. kDeclined when the user refused or could not
// authenticate; kFailed when pkexec is missing or did not start.
ElevatedStart StartElevated(const std::string& program, const std::vector<std::string>& args,
                            int32_t* pid);

// Hands a document, folder or link to the desktop's handler (xdg-open).
// False when there is no handler program.
bool OpenWithDesktop(const std::string& target);

// Splits a command line the way a Windows program receives it: words
// separated by blanks, double quotes group, \" is a literal quote.
std::vector<std::string> SplitCommandLine(const std::string& line);

}  // namespace platform::process
