// The user's desktop session: where every piece of state lives.
//
// FERNLINK_HOME, when set, relocates everything (settings, runtime sockets,
// the window table, shared-memory names) so that tests and demos run isolated
// and side by side. Without it settings live under $XDG_CONFIG_HOME/fernlink
// and runtime state under $XDG_RUNTIME_DIR/fernlink (or /tmp/fernlink-$UID).
// All of it is private to the user: folders 0700, files 0600.
#pragma once

#include <string>

namespace platform {

// Folder for persistent state (the registry store). Created 0700 on first
// use; an existing folder keeps its mode.
std::string ConfigDir();

// Folder for runtime state (sockets, window table). Created 0700 on first use.
std::string RuntimeDir();

// A short tag unique to this session, used to prefix machine-global names
// such as POSIX shared-memory objects ("/fl-<tag>-<name>").
std::string SessionTag();

// Creates `path` and its missing parents with mode 0700; an existing folder
// is tightened to 0700 when it is ours. Returns false (and sets errno) when
// the folder cannot be made or is owned by someone else.
bool EnsurePrivateDir(const std::string& path);

// Forget cached folder names; tests call it after changing FERNLINK_HOME.
void ResetSessionForTests();

}  // namespace platform
