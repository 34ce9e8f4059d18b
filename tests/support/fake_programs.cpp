/*
 * Makes a private temporary folder, puts it at the front of PATH for the object's lifetime and
 * writes shell scripts into it, so names looked up on PATH find these first.
 */
#include "tests/support/fake_programs.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fltest {

FakePrograms::FakePrograms() {
  char tmpl[] = "/tmp/flprog-XXXXXX";
  const char* made = mkdtemp(tmpl);
  // If mkdtemp fails the scripts go straight into /tmp, and the destructor then skips removal so
  // /tmp itself is never deleted.
  dir_ = made != nullptr ? made : "/tmp";
  old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir_ + ":" + old_path_).c_str(), 1);
}

FakePrograms::~FakePrograms() {
  setenv("PATH", old_path_.c_str(), 1);
  std::error_code ec;
  if (dir_ != "/tmp") std::filesystem::remove_all(dir_, ec);
}

std::string FakePrograms::Add(const std::string& name, const std::string& script, mode_t mode) {
  std::string path = dir_ + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
  chmod(path.c_str(), mode);
  return path;
}

std::string FakePrograms::AddRecorder(const std::string& name) {
  std::string out = dir_ + "/" + name + ".out";
  // Writing to a .tmp file and renaming it means a reader never sees a half-written .out.
  Add(name, "printf '%s' \"$1\" > " + out + ".tmp && mv " + out + ".tmp " + out);
  return out;
}

}  // namespace fltest
