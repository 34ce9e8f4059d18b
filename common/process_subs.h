// Processes and shell for the programs: find a program among the running
// processes, end it, list top-level windows, start programs and open
// documents and links.
//
// Program names are matched the way the programs ask for them: ignoring
// case, and a trailing ".exe" in the name asked for also matches the Linux
// executable without it ("ovCommX.exe" finds ovCommX). The name is the
// executable's real file name, never the argv[0] a process gives itself.
//
// The process list holds the processes of this user's session only
// (platform::process::ListSessionProcesses: same user, same FERNLINK_HOME
// or runtime folder): another user's programs and this user's programs of
// another session are neither found nor ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace common {

struct ProcEntry {
  std::string Path;           // full program path
  std::string ExeName;        // the part of Path after its last "/"
  int32_t ProcessId = 0;      // 0 marks an empty entry
  int32_t ProcessHandle = 0;  // always 0: no handle is kept
  int32_t ThreadId = 0;       // one thread of the process, when asked for
};

// Windows show modes (SW_ values) callers pass to ShellEx.
constexpr int32_t kShowHide = 0;
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 2;
constexpr int32_t kShowMinNoActive = 7;

// The first running process whose ExeName matches `name`, or whose id is
// `pid` (when not 0); an entry with ProcessId 0 when none. The process list
// is kept between calls and read again when `refresh` is true or it is empty.
ProcEntry CheckIfRunning(const std::string& name, int32_t pid = 0, bool refresh = true,
                         bool with_threads = false);
// Fills `list` with every process. `ignored` is kept for the callers'
// sake. Returns 0.
int32_t GetProcList(std::vector<ProcEntry>& list, const std::string& ignored = "",
                    bool with_threads = false);
// Ends the process at once. Failures (gone already, not of this session)
// are ignored.
void TerminateProcess_(int32_t pid);
// Ends every process of this session that runs the program `name` (matched
// as CheckIfRunning matches), except this process: the connection manager's
// clean-up of comm servers left from an earlier run. Returns how many were
// ended.
int32_t TerminateRunning(const std::string& name);
// Titles and handles of the session's windows with a non-empty title.
void GetTopWindows(std::vector<std::string>& titles, std::vector<int32_t>& handles);
// 2: the NT family, which is what every caller expects.
int32_t GetPlatformId();

// Starts a program, opens a document or folder, or opens a link. verb ""
// means "open"; "runas" starts the program with administrator rights.
// Above 32: started; 1: started although the start reported an error;
// 0: failed or handed to the desktop as a last resort; -5: the user refused
// the administrator rights.
int32_t ShellEx(const std::string& file, const std::string& parameters = "",
                int32_t show = kShowNormal, const std::string& verb = "");

// Starts one of our programs from the folder of the running one ("ovCommX"
// or "ovCommX.exe"). Returns the process id, 0 when it could not start.
int32_t StartSiblingProgram(const std::string& name, const std::vector<std::string>& args,
                            int32_t show = kShowNormal);

// The part of a path after its last "/" or "\", and the process entry a
// system path gives (a name shown in square brackets loses them).
std::string FileNameOf(const std::string& path);
ProcEntry MakeProcEntry(const std::string& path, int32_t pid, int32_t thread_id);
// Whether an entry's ExeName answers to the name asked for.
bool ExeNameMatches(const std::string& exe_name, const std::string& asked);

}  // namespace common
