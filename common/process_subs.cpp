/*
 * Finds, ends and starts programs for callers written against Windows process and shell calls, on
 * top of the platform process and window layer. CheckIfRunning keeps a cached list of every
 * readable process and checks session membership only for a match. GetProcList and
 * TerminateRunning read the session's processes afresh. ShellEx calls CheckIfRunning before and
 * after ShellStart, which chooses between the desktop handler, an elevated start and a plain start
 * and returns Windows-style codes, where above 32 means started.
 */
#include "common/process_subs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "common/debug.h"
#include "platform/process.h"
#include "platform/window.h"

namespace common {

namespace proc = platform::process;

namespace {

std::vector<ProcEntry>& CachedList() {
  // Allocated once and never destroyed, so the cache stays usable by calls made while other
  // statics are destroyed at exit.
  static std::vector<ProcEntry>* list = new std::vector<ProcEntry>;
  return *list;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Windows ShellExecute results for the failures a start can meet.
constexpr int32_t kFileNotFound = 2;
constexpr int32_t kAccessDenied = 5;
constexpr int32_t kBadFormat = 11;
constexpr int32_t kNoAssociation = 31;

// Keeps every started result above 32 even for a small pid: a pid of 5 would otherwise read as
// kAccessDenied, so it becomes 33.
int32_t StartedResult(int32_t pid) { return pid > 32 ? pid : 33; }

int32_t ErrnoResult(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return kFileNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOEXEC:
      return kBadFormat;
    default:
      return 0;
  }
}

// A link for the desktop's handler: "scheme:" of two or more letters
// (http:, mailto:, file:), or a bare "www." address.
bool IsLink(const std::string& file) {
  if (Lower(file.substr(0, 4)) == "www.") return true;
  const size_t colon = file.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = file[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return false;
  }
  return std::isalpha(static_cast<unsigned char>(file[0])) != 0;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// What the shell does with (verb, file): start a program, hand a document
// or link to the desktop. Windows result codes (above 32 = started).
int32_t ShellStart(const std::string& verb, const std::string& file, const std::string& parameters,
                   int32_t show) {
  // A link is never looked up as a program; 42 is simply a result above 32, since the desktop
  // start gives no pid.
  if (IsLink(file)) return proc::OpenWithDesktop(file) ? 42 : kNoAssociation;
  const std::string program = proc::FindProgram(file);
  const std::vector<std::string> args = proc::SplitCommandLine(parameters);
  if (Lower(verb) == "runas") {
    if (program.empty()) return kFileNotFound;
    int32_t pid = 0;
    // kFailed leaves the switch instead of returning: without root the result is 0, and as root
    // the code falls through to the plain start below.
    switch (proc::StartElevated(program, args, &pid)) {
      case proc::ElevatedStart::kStarted:
        return StartedResult(pid);
      case proc::ElevatedStart::kDeclined:
        return kAccessDenied;
      case proc::ElevatedStart::kFailed:
        break;
    }
    if (geteuid() != 0) return 0;  // no way to raise the rights
    // Already administrator: the program simply starts.
  }
  if (!program.empty()) {
    const proc::StartResult r = proc::Start(program, args, show);
    return r.pid > 0 ? StartedResult(r.pid) : ErrnoResult(r.error);
  }
  // A file that is not a program but exists, such as a document or folder, goes to the desktop
  // handler; anything else is reported as not found.
  if (PathExists(file)) return proc::OpenWithDesktop(file) ? 42 : kNoAssociation;
  return kFileNotFound;
}

}  // namespace

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

ProcEntry MakeProcEntry(const std::string& path, int32_t pid, int32_t thread_id) {
  ProcEntry e;
  e.Path = path;
  // Each bracket is dropped on its own, so "[kworker" loses its "[" and "[System Process]" becomes
  // "System Process".
  if (!e.Path.empty() && e.Path.back() == ']') e.Path.pop_back();
  if (!e.Path.empty() && e.Path.front() == '[') e.Path.erase(0, 1);
  e.ExeName = FileNameOf(e.Path);
  e.ProcessId = pid;
  e.ThreadId = thread_id;
  return e;
}

bool ExeNameMatches(const std::string& exe_name, const std::string& asked) {
  if (asked.empty() || exe_name.empty()) return false;
  const std::string exe = Lower(exe_name);
  const std::string want = Lower(asked);
  if (exe == want) return true;
  // ".exe" is stripped only when something remains before it, and only once: "ovCommX.exe" matches
  // ovCommX, ".exe" matches nothing, and "ovBT.exe.exe" does not match ovBT.
  return want.size() > 4 && want.compare(want.size() - 4, 4, ".exe") == 0 &&
         exe == want.substr(0, want.size() - 4);
}

int32_t GetPlatformId() { return 2; }

int32_t GetProcList(std::vector<ProcEntry>& list, const std::string& /*ignored*/,
                    bool with_threads) {
  list.clear();
  for (const proc::ProcessInfo& p : proc::ListSessionProcesses(with_threads)) {
    list.push_back(MakeProcEntry(p.path, p.pid, p.thread_id));
  }
  return 0;
}

ProcEntry CheckIfRunning(const std::string& name, int32_t pid, bool refresh, bool with_threads) {
  std::vector<ProcEntry>& list = CachedList();
  // The cache holds every process we may read; whether a match belongs to
  // this session is asked of the match alone, which spares reading the
  // environment of every process at each look-up.
  if (refresh || list.empty()) {
    list.clear();
    for (const proc::ProcessInfo& p : proc::ListProcesses(with_threads)) {
      list.push_back(MakeProcEntry(p.path, p.pid, p.thread_id));
    }
  }
  for (const ProcEntry& e : list) {
    // An entry qualifies by name, or by id when pid is not 0; an empty name never matches, so
    // CheckIfRunning("", pid) looks up by id alone.
    if (!ExeNameMatches(e.ExeName, name) && (pid == 0 || e.ProcessId != pid)) continue;
    // A match from another session is skipped and the search goes on, so a later entry from this
    // session can still be returned.
    if (proc::IsSessionProcess(e.ProcessId)) return e;
  }
  return ProcEntry{};
}

void TerminateProcess_(int32_t pid) {
  DebugOut("TerminateProcess_:" + std::to_string(pid));
  proc::TerminateSessionProcess(pid);
}

int32_t TerminateRunning(const std::string& name) {
  const int32_t self = static_cast<int32_t>(getpid());
  int32_t ended = 0;
  for (const proc::ProcessInfo& p : proc::ListSessionProcesses(false)) {
    // The calling process is skipped even when it runs the program asked for.
    if (p.pid == self || !ExeNameMatches(FileNameOf(p.path), name)) continue;
    DebugOut("TerminateRunning: " + name + " " + std::to_string(p.pid));
    if (proc::TerminateSessionProcess(p.pid, p.start_time)) ++ended;
  }
  return ended;
}

// Appends to both vectors without clearing them; each title and its handle share one index.
void GetTopWindows(std::vector<std::string>& titles, std::vector<int32_t>& handles) {
  for (const platform::TopWindow& w : platform::EnumTopWindows()) {
    if (w.title.empty()) continue;
    titles.push_back(w.title);
    handles.push_back(w.hwnd);
  }
}

int32_t ShellEx(const std::string& file, const std::string& parameters, int32_t show,
                const std::string& verb) {
  DebugOut("ShellEx", kDebugEntry);
  DebugOut("ShellEx: " + file + " " + parameters);
  // Read before the start, so a program that was already running is not mistaken below for one
  // that the failed start brought up.
  const bool ran_before = CheckIfRunning(file, 0, true).ProcessId != 0;
  int32_t result = ShellStart(verb.empty() ? "open" : verb, file, parameters, show);
  if (result <= 32) {
    if (Lower(verb) == "runas") {
      // -5 comes only from kAccessDenied: a declined elevation, or EACCES/EPERM on the root
      // fall-through. Every other runas failure gives 0, and nothing is handed to the desktop.
      result = result == kAccessDenied ? -5 : 0;
    } else if (!ran_before && CheckIfRunning(FileNameOf(file), 0, true).ProcessId != 0) {
      result = 1;
    } else if (file.find('?') != std::string::npos) {
      result = 0;
    } else {
      // The last resort: whatever the desktop makes of it.
      DebugOut("ShellEx: handed to the desktop: " + file);
      // Only the file goes to the desktop, without the parameters, and the desktop's own result is
      // ignored.
      proc::OpenWithDesktop(file);
      result = 0;
    }
  }
  DebugOut("ShellEx", kDebugExit);
  return result;
}

int32_t StartSiblingProgram(const std::string& name, const std::vector<std::string>& args,
                            int32_t show) {
  const std::string dir = proc::ExecutableDir();
  // FileNameOf drops any folder from `name`, so only the running program's folder is searched.
  std::string program = proc::FindProgram(dir + "/" + FileNameOf(name));
  if (program.empty()) {
    DebugOut("StartSiblingProgram: not found in " + dir + ": " + name);
    return 0;
  }
  const proc::StartResult r = proc::Start(program, args, show);
  if (r.pid == 0)
    DebugOut("StartSiblingProgram: cannot start " + program + ", errno " + std::to_string(r.error));
  return r.pid;
}

}  // namespace common
