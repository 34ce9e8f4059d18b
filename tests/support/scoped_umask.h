// A process umask for one scope, given back when the scope ends, also when
// an assertion leaves the test half-way (other tests of the program would
// otherwise create files with it).
#pragma once

#include <sys/stat.h>

namespace fltest {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace fltest
