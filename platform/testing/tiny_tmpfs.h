// A tmpfs of a few pages mounted on a temporary folder and used as the
// shared-memory object directory while the object lives, so that tests can
// see what a full /dev/shm does. Mounting needs the right to mount (root in
// CI); ok() is false without it and the test should skip.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/shared_memory.h"

namespace platform::shm::testing {

class TinyObjectDirectory {
 public:
  explicit TinyObjectDirectory(const char* size = "64k") {
    char tmpl[] = "/tmp/fl-tinyshm-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    const std::string options = std::string("size=") + size + ",mode=0700";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      rmdir(dir_.c_str());
      dir_.clear();
      return;
    }
    SetObjectDirectory(dir_);
  }
  ~TinyObjectDirectory() {
    if (dir_.empty()) return;
    SetObjectDirectory("");
    umount2(dir_.c_str(), MNT_DETACH);
    rmdir(dir_.c_str());
  }
  TinyObjectDirectory(const TinyObjectDirectory&) = delete;
  TinyObjectDirectory& operator=(const TinyObjectDirectory&) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

}  // namespace platform::shm::testing
