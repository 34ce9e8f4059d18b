// flcomm's standard output: every write is checked, so that output that
// could not be written (a full disk, a closed pipe) is an error, never a
// success with an empty file.
#pragma once

#include <string>

namespace flcomm {

class Output {
 public:
  // `command` names the subcommand in messages ("send").
  explicit Output(const char* command) : command_(command) {}

  // Writes and flushes `text`; the first failure is reported on standard
  // error, later writes are skipped.
  void Write(const std::string& text);
  // Flushes what is left; false when any write failed.
  bool Finish();
  bool ok() const { return ok_; }

 private:
  void Failed();

  const char* command_;
  bool ok_ = true;
};

// Flushes standard output once a program is done; on failure says so on
// standard error and returns false. For output written with printf.
bool FinishStandardOutput(const char* command);

}  // namespace flcomm
