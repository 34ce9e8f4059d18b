// Who a test that must not run as root runs as: nobody when the test runs
// as root (root gets through permissions and exclusive ttys), else the user
// itself. Become() is for a forked child.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform::testing {

struct UnprivilegedUser {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  bool found = true;  // false: running as root and there is no nobody

  UnprivilegedUser() {
    if (uid != 0) return;
    const passwd* nobody = getpwnam("nobody");
    found = nobody != nullptr && nobody->pw_uid != 0;
    if (!found) return;
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // Drops to the user in a forked child; false when that failed.
  bool Become() const {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
  }
};

}  // namespace platform::testing
