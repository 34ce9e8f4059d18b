/*
 * Scans /proc for processes whose comm equals the program name plus newline. It drops zombies and
 * any process whose parent has the same comm, and keeps those whose environment holds exactly
 * FERNLINK_HOME=home. A file that cannot be read reads as empty, so a process that vanishes during
 * the scan fails the comm or environment match and is left out.
 */
#include "tests/support/session_processes.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fltest {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::vector<pid_t> SessionProcesses(const std::string& home, const std::string& program) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string wanted = "FERNLINK_HOME=" + home;
  const std::string comm_line = program + "\n";
  while (const dirent* e = readdir(proc)) {
    // Entries that are not numbers, such as "self", give 0 from atoi and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    if (ReadWhole(dir + "/comm") != comm_line) continue;
    std::ifstream status(dir + "/status");
    std::string line;
    bool zombie = false;
    pid_t parent = 0;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) zombie = line.find('Z') != std::string::npos;
      if (line.rfind("PPid:", 0) == 0) parent = static_cast<pid_t>(std::atoi(line.c_str() + 5));
    }
    // A parent with the same comm marks a task cloned by that program, not a program of its own.
    if (zombie || ReadWhole("/proc/" + std::to_string(parent) + "/comm") == comm_line) continue;
    std::stringstream vars(ReadWhole(dir + "/environ"));
    std::string var;
    while (std::getline(vars, var, '\0')) {
      if (var == wanted) {
        found.push_back(pid);
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

}  // namespace fltest
