// A private lock folder for one test: FL_LOCK_DIR points at a fresh folder
// (writable by every user, sticky, like /var/lock) and is put back, and the
// folder removed, at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::testing {

class ScopedLockFolder {
 public:
  ScopedLockFolder() {
    char tmpl[] = "/tmp/fllock-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
      return;
    }
    path_ = tmpl;
    chmod(path_.c_str(), 01777);
    if (const char* old = getenv("FL_LOCK_DIR")) {
      previous_ = old;
      had_previous_ = true;
    }
    setenv("FL_LOCK_DIR", path_.c_str(), 1);
  }
  ~ScopedLockFolder() {
    if (had_previous_) {
      setenv("FL_LOCK_DIR", previous_.c_str(), 1);
    } else {
      unsetenv("FL_LOCK_DIR");
    }
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScopedLockFolder(const ScopedLockFolder&) = delete;
  ScopedLockFolder& operator=(const ScopedLockFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The content of a file in the folder; "" when it does not exist.
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }
  // Entries of the folder, to check that nothing temporary is left behind.
  size_t Count() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(path_, ec);
         !ec && it != std::filesystem::directory_iterator(); ++it) {
      ++n;
    }
    return n;
  }

 private:
  std::string path_;
  std::string previous_;
  bool had_previous_ = false;
};

}  // namespace platform::testing
