// A folder of fake programs put first on PATH for one test (xdg-open,
// pkexec, helper programs with names of their own).
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/program.h"

namespace fltest {

class FakePrograms {
 public:
  FakePrograms();
  ~FakePrograms();
  FakePrograms(const FakePrograms&) = delete;
  FakePrograms& operator=(const FakePrograms&) = delete;

  // A shell script `name` running `script`; returns its path.
  std::string Add(const std::string& name, const std::string& script, mode_t mode = 0700);
  // A program that writes its first argument to `name`.out and ends;
  // returns the path of that file.
  std::string AddRecorder(const std::string& name);
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string old_path_;
};

}  // namespace fltest
