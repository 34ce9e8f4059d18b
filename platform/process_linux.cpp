/*
 * Reads process facts from /proc, starts programs without leaving children behind, and splits
 * command lines the Windows way. Listing walks the numeric entries of /proc and keeps those whose
 * stat shows them running and whose exe link can be read. Start and StartElevated build their argv
 * and envp arrays before any fork, then run ForkExec inside ThroughIntermediate. The grandchild is
 * exec'd, while the intermediate reports a pid and a code through a pipe and is reaped at once.
 * FindProgram looks beside the running executable first and then along PATH.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"

extern char** environ;

namespace platform::process {
namespace {

// Retries only on EINTR and returns read's own result: a byte count that may be short, 0 at end of
// file, or -1.
ssize_t ReadRetrying(int fd, void* buf, size_t n) {
  ssize_t r;
  do {
    r = read(fd, buf, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The result is discarded; its callers in the children exit right after writing.
void WriteRetrying(int fd, const void* buf, size_t n) {
  ssize_t r;
  do {
    r = write(fd, buf, n);
  } while (r < 0 && errno == EINTR);
}

// Reads until end of file or until 64 KiB has been gathered, and returns "" when the file cannot
// be opened.
std::string ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ReadRetrying(fd, buf, sizeof buf)) > 0 && data.size() < 65536)
    data.append(buf, static_cast<size_t>(n));
  close(fd);
  return data;
}

std::string ReadLink(const std::string& path) {
  char buf[4096];
  // readlink does not add a terminating NUL, so only the returned length is used; an error or an
  // empty target gives "".
  const ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

struct Stat {
  char state = 0;  // 'Z' zombie, 'X' dead; 0 when gone
  uint64_t start_time = 0;
};

// Any field that is missing leaves its default in place: the state stays 0 ("gone") when the file
// is empty or has no ')'.
Stat ReadStat(int32_t pid) {
  Stat out;
  const std::string stat = ReadSmallFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may hold blanks and parentheses: the fields resume
  // after the last ')', with the state (field 3); the start time is field 22.
  const size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 2 >= stat.size()) return out;
  out.state = stat[paren + 2];
  size_t at = paren + 2;
  // at starts on the state, field 3. Each step moves past one blank, so after 19 steps (fields 3
  // to 21) it points at field 22.
  for (int field = 3; field < 22 && at != std::string::npos; ++field) {
    at = stat.find(' ', at);
    if (at != std::string::npos) ++at;
  }
  if (at != std::string::npos) out.start_time = std::strtoull(stat.c_str() + at, nullptr, 10);
  return out;
}

char ProcessState(int32_t pid) { return ReadStat(pid).state; }

// State 0 means stat could not be read, which is taken as the process being gone.
bool Ended(char state) { return state == 0 || state == 'Z' || state == 'X'; }

// The empty string is rejected, and so are "." and ".." along with every non-process entry of
// /proc.
bool IsDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

// Returns the highest thread id under task, or 0 when that folder cannot be read.
int32_t LastThread(int32_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return 0;
  int32_t last = 0;
  while (const dirent* e = readdir(dir)) {
    if (IsDigits(e->d_name)) last = std::max(last, static_cast<int32_t>(std::atoi(e->d_name)));
  }
  closedir(dir);
  return last;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links; access checks execute rights for the real user id.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool EndsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

// When PATH is unset a fixed default is used. An empty entry (leading, trailing or doubled ':')
// means the current folder: "a:" tries "a" and then ".". Because the loop runs while start <=
// size, that trailing empty entry is also visited.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (IsExecutableFile(dir + "/" + name)) return dir + "/" + name;
    start = end + 1;
  }
  return "";
}

// Storage for an argv or envp array, built before fork: the child may call
// only async-signal-safe functions, so it must not allocate.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> items) : items_(std::move(items)) {
    // The pointers are taken only after items_ holds its final strings, and the closing nullptr is
    // what execve needs to find the end.
    for (std::string& s : items_) ptrs_.push_back(s.data());
    ptrs_.push_back(nullptr);
  }
  char** get() { return ptrs_.data(); }

 private:
  std::vector<std::string> items_;
  std::vector<char*> ptrs_;
};

CStrings EnvironmentWithShowMode(int32_t show_mode) {
  const std::string key = std::string(kShowModeVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // Any inherited show-mode entry is dropped, so exactly one appears; for show mode 7 the last
    // entry is "FL_SHOW_MODE=7".
    if (std::strncmp(*e, key.c_str(), key.size()) != 0) env.emplace_back(*e);
  }
  env.push_back(key + std::to_string(show_mode));
  return CStrings(std::move(env));
}

// In a forked child: starts the program as its own child and waits until
// the exec succeeded or failed. Returns the grandchild's pid and sets
// *exec_errno (0 when the exec succeeded). Async-signal-safe only.
pid_t ForkExec(const char* program, char** argv, char** envp, int* exec_errno) {
  int err_pipe[2];
  // The write end is close-on-exec, so a successful execve closes it and the read below sees end
  // of file. A failed exec writes its errno and exits with 127.
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    *exec_errno = errno;
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(err_pipe[0]);
    execve(program, argv, envp);
    const int e = errno;
    WriteRetrying(err_pipe[1], &e, sizeof e);
    _exit(127);
  }
  // The write end has to be closed here as well, or the read would never see end of file.
  close(err_pipe[1]);
  *exec_errno = pid < 0 ? errno : 0;
  if (pid > 0) {
    int e = 0;
    // The pipe closes on a successful exec: read returns 0.
    if (ReadRetrying(err_pipe[0], &e, sizeof e) == static_cast<ssize_t>(sizeof e)) *exec_errno = e;
  }
  close(err_pipe[0]);
  return pid;
}

// code holds an errno for Start and one of StartElevated's own small codes for that function.
struct Report {
  int32_t pid;
  int32_t code;
};

// Runs `body` in a short-lived intermediate child that reports back one
// Report; the intermediate is reaped here, its children go to init.
template <typename Body>
Report ThroughIntermediate(Body body) {
  // body runs in a forked copy of a process that may have several threads, so it may call only
  // async-signal-safe functions.
  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) return {0, errno};
  const pid_t mid = fork();
  if (mid < 0) {
    const int e = errno;
    close(report_pipe[0]);
    close(report_pipe[1]);
    return {0, e};
  }
  if (mid == 0) {
    close(report_pipe[0]);
    const Report r = body();
    WriteRetrying(report_pipe[1], &r, sizeof r);
    // _exit skips atexit handlers and does not flush the copied stdio buffers.
    _exit(0);
  }
  close(report_pipe[1]);
  Report r{0, EIO};
  // A short read, for example when the intermediate died before writing, becomes EIO.
  if (ReadRetrying(report_pipe[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = {0, EIO};
  close(report_pipe[0]);
  // Reaping the intermediate here keeps it from lingering as a zombie, and the wait is retried
  // after EINTR.
  while (waitpid(mid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return r;
}

// Reads /proc/<pid>/comm into buf without allocating (async-signal-safe).
bool ReadComm(const char* comm_path, char* buf, size_t size) {
  const int fd = open(comm_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // At most size - 1 bytes are read, so the NUL always fits; the kernel's trailing newline is
  // removed.
  const ssize_t n = ReadRetrying(fd, buf, size - 1);
  close(fd);
  if (n <= 0) return false;
  buf[n] = '\0';
  if (buf[n - 1] == '\n') buf[n - 1] = '\0';
  return true;
}

}  // namespace

std::vector<ProcessInfo> ListProcesses(bool with_threads) {
  std::vector<ProcessInfo> list;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return list;
  while (const dirent* e = readdir(dir)) {
    if (!IsDigits(e->d_name)) continue;
    const int32_t pid = static_cast<int32_t>(std::atoi(e->d_name));
    const Stat st = ReadStat(pid);
    // Gone and zombie processes are skipped before their exe link is read.
    if (Ended(st.state)) continue;
    ProcessInfo info;
    info.pid = pid;
    info.start_time = st.start_time;
    info.path = ProcessPath(pid);
    // A kernel thread, another user's process, or it just ended.
    if (info.path.empty()) continue;
    if (with_threads) info.thread_id = LastThread(pid);
    list.push_back(std::move(info));
  }
  closedir(dir);
  // readdir gives no order, hence the sort by pid.
  std::sort(list.begin(), list.end(),
            [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return list;
}

std::string ProcessPath(int32_t pid) {
  std::string path = ReadLink("/proc/" + std::to_string(pid) + "/exe");
  // The kernel adds this suffix when the executable was deleted or replaced. Stripping it gives
  // back the path it was started from. A path that consists of the suffix alone is left as it is.
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() &&
      path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

bool IsAlive(int32_t pid) {
  if (pid <= 0) return false;
  // EPERM means the process exists but cannot be signalled by us. A zombie still passes kill,
  // which is why the state is checked as well.
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  return !Ended(ProcessState(pid));
}

uint64_t StartTime(int32_t pid) { return pid > 0 ? ReadStat(pid).start_time : 0; }

// A pid that was reused carries a different start time, so this returns false for the newer
// process.
bool IsRunning(int32_t pid, uint64_t start_time) {
  if (pid <= 0) return false;
  const Stat st = ReadStat(pid);
  return !Ended(st.state) && st.start_time == start_time;
}

bool Kill(int32_t pid) {
  // 0 and negative ids would signal whole process groups.
  if (pid <= 0) {
    errno = EINVAL;
    return false;
  }
  return kill(pid, SIGKILL) == 0;
}

std::string ExecutableDir() {
  const std::string exe = ReadLink("/proc/self/exe");
  const size_t slash = exe.find_last_of('/');
  // Example: "/opt/x/bin/app" gives "/opt/x/bin"; an unreadable link gives ".".
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  std::vector<std::string> names = {name};
  // Example: "tool.EXE" tries "tool.EXE" and then "tool", first beside the running executable and
  // then along PATH, each in that order.
  if (EndsWithExe(name)) names.push_back(name.substr(0, name.size() - 4));
  // A name with '/' is checked only as given, relative to the current folder when it is not
  // absolute.
  if (name.find('/') != std::string::npos) {
    for (const std::string& n : names) {
      if (IsExecutableFile(n)) return n;
    }
    return "";
  }
  const std::string own = ExecutableDir();
  for (const std::string& n : names) {
    if (IsExecutableFile(own + "/" + n)) return own + "/" + n;
  }
  for (const std::string& n : names) {
    std::string found = FindInPath(n);
    if (!found.empty()) return found;
  }
  return "";
}

StartResult Start(const std::string& program, const std::vector<std::string>& args,
                  int32_t show_mode) {
  // argv[0] is the program path itself.
  std::vector<std::string> argv_items = {program};
  argv_items.insert(argv_items.end(), args.begin(), args.end());
  CStrings argv(std::move(argv_items));
  CStrings envp = EnvironmentWithShowMode(show_mode);
  const std::string path = program;
  // The lambda runs in the intermediate and uses only the arrays built above.
  const Report r = ThroughIntermediate([&]() -> Report {
    int exec_errno = 0;
    const pid_t pid = ForkExec(path.c_str(), argv.get(), envp.get(), &exec_errno);
    if (pid < 0) return {0, exec_errno};
    return exec_errno == 0 ? Report{pid, 0} : Report{0, exec_errno};
  });
  // A failure that arrives without a code is reported as EIO, so error is non-zero whenever pid is
  // 0.
  return {r.pid, r.pid > 0 ? 0 : (r.code != 0 ? r.code : EIO)};
}

ElevatedStart StartElevated(const std::string& program, const std::vector<std::string>& args,
                            int32_t* pid) {
  enum : int32_t { kStartedCode = 0, kDeclinedCode = 1, kFailedCode = 2 };
  // pkexec is looked up only on PATH and gets the unchanged environment, so no show mode is set.
  const std::string pkexec = FindInPath("pkexec");
  if (pkexec.empty()) return ElevatedStart::kFailed;
  std::vector<std::string> argv_items = {pkexec, program};
  argv_items.insert(argv_items.end(), args.begin(), args.end());
  CStrings argv(std::move(argv_items));
  const Report r = ThroughIntermediate([&]() -> Report {
    int exec_errno = 0;
    const pid_t child = ForkExec(argv.get()[0], argv.get(), environ, &exec_errno);
    if (child < 0 || exec_errno != 0) return {0, kFailedCode};
    // pkexec asks the user, then turns into the program: wait for either.
    char comm_path[64];
    // The comm path is built by hand because std::to_string would allocate in the forked child.
    std::strcpy(comm_path, "/proc/");
    char digits[16];
    int n = 0;
    for (pid_t v = child; v > 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    size_t len = std::strlen(comm_path);
    while (n > 0) comm_path[len++] = digits[--n];
    comm_path[len] = '\0';
    std::strcat(comm_path, "/comm");
    // Polls every 10 ms. An exit of pkexec decides the outcome: a signal counts as code 128 and
    // therefore as a failure. A comm that no longer reads "pkexec" shows that pkexec has become
    // the program.
    for (;;) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) {
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (code == 126 || code == 127) return {0, kDeclinedCode};  // dismissed, not authorised
        return {child, code == 0 ? kStartedCode : kFailedCode};
      }
      char comm[32];
      if (ReadComm(comm_path, comm, sizeof comm) && std::strcmp(comm, "pkexec") != 0) {
        return {child, kStartedCode};
      }
      const timespec pause{0, 10 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
  });
  // *pid receives r.pid in every case, so it can be non-zero alongside kFailed when pkexec exited
  // with some other code.
  if (pid) *pid = r.pid;
  if (r.code == kStartedCode && r.pid > 0) return ElevatedStart::kStarted;
  return r.code == kDeclinedCode ? ElevatedStart::kDeclined : ElevatedStart::kFailed;
}

bool OpenWithDesktop(const std::string& target) {
  const std::string opener = FindInPath("xdg-open");
  if (opener.empty()) return false;
  // True once xdg-open has started, whatever it later does with the target; show mode 1 is passed
  // along.
  return Start(opener, {target}, 1).pid > 0;
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // A run of 2n backslashes before a quote gives n backslashes, and the quote still opens or
    // closes a group. A run of 2n+1 gives n backslashes and a literal quote. Backslashes not
    // followed by a quote stay as they are. Example: a\\"b c" gives a\b c.
    if (c == '\\') {
      size_t slashes = 0;
      while (i < line.size() && line[i] == '\\') ++slashes, ++i;
      if (i < line.size() && line[i] == '"') {
        word.append(slashes / 2, '\\');
        if (slashes % 2 == 1) {
          word += '"';
          ++i;
        }
      } else {
        word.append(slashes, '\\');
      }
      in_word = true;
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        word += '"';  // "" inside quotes is a literal quote
        i += 2;
        continue;
      }
      quoted = !quoted;
      // Setting in_word here makes "" produce an empty word; an unclosed quote simply runs to the
      // end of the line.
      in_word = true;
      ++i;
      continue;
    }
    if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      ++i;
      continue;
    }
    word += c;
    in_word = true;
    ++i;
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace platform::process
