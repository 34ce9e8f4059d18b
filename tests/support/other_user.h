// Another local user for tests that show what a second user of the machine
// can and cannot do: a forked child that switched to a user id of its own.
// Switching needs root (CI runs as root); tests skip where it is not allowed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace fltest {

// True when this process may switch a child to another user (root with the
// user ids mapped); otherwise `why` says what is missing.
bool CanSwitchUsers(std::string* why);

// A user id of no account, different for every `index` and every test
// process, so that parallel tests and real users never meet.
uid_t SpareUid(int index);

// In a forked child: becomes `uid` (group `uid` too, no supplementary
// groups). False when the switch failed.
bool BecomeUser(uid_t uid);

// Runs `body` in a forked child as user `uid` and returns its exit status
// (the value `body` returned), or -1 when the child could not switch or
// died. Output of the child goes where the test's goes.
int RunAs(uid_t uid, const std::function<int()>& body);

}  // namespace fltest
