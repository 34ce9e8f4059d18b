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
  // The executable's path (/proc/<pid>/exe), or the first word of the
  // command line when the executable cannot be read (another user's process).
  std::string path;
  // One thread of the process (the last listed); filled only when asked.
  int32_t thread_id = 0;
};

// Every live process that has a program (kernel threads and zombies are
// left out), in ascending pid order.
std::vector<ProcessInfo> ListProcesses(bool with_threads);
// The path for one process as ListProcesses would give it ("" when none).
std::string ProcessPath(int32_t pid);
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
