/*
 * Runs code as another user id in a forked child and checks up front whether that is possible. In
 * the child, BecomeUser drops groups and switches gid, then uid; the parent waits and maps a
 * failed switch or an abnormal end to -1.
 */
#include "tests/support/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fltest {

bool CanSwitchUsers(std::string* why) {
  if (geteuid() != 0) {
    *why = "switching to another user needs root (this test runs as uid " +
           std::to_string(geteuid()) + ")";
    return false;
  }
  if (RunAs(SpareUid(99), [] { return 0; }) != 0) {
    *why = "setuid to an unmapped user id failed (user namespace without spare ids?)";
    return false;
  }
  return true;
}

uid_t SpareUid(int index) {
  // Far above the ids that useradd hands out, below the 16-bit "nobody"
  // wrap, different per test process.
  return static_cast<uid_t>(600000 + (getpid() % 20000) * 16 + index);
}

bool BecomeUser(uid_t uid) {
  // Groups are changed before setuid, since after dropping root they could no longer be changed;
  // geteuid confirms the switch took.
  return setgroups(0, nullptr) == 0 && setgid(static_cast<gid_t>(uid)) == 0 && setuid(uid) == 0 &&
         geteuid() == uid;
}

int RunAs(uid_t uid, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!BecomeUser(uid)) _exit(126);
    _exit(body());
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 126 ? -1 : code;
}

}  // namespace fltest
