// The user's desktop session: where every piece of state lives, and the
// guarantee that no other user can enter it.
//
// FERNLINK_HOME, when set, relocates everything (settings, runtime sockets,
// the window table, shared-memory names) so that tests and demos run isolated
// and side by side. Without it settings live under $XDG_CONFIG_HOME/fernlink
// and runtime state under $XDG_RUNTIME_DIR/fernlink (or /tmp/fernlink-$UID).
//
// A folder of the session is used only when it is a real directory (never a
// symbolic link) owned by the user with no permission for group or others,
// checked on an open descriptor (private_folder.h); FERNLINK_HOME itself must
// be the user's own directory that nobody else can write to. A missing
// folder is made 0700; an existing one is never changed (a read-only
// settings folder stays read-only). What is refused:
//  - the default runtime folder in /tmp, when someone else made it (or it is
//    a link, or open to others): a fresh private folder /tmp/fernlink-$UID-*
//    is made instead, said on stderr in one line, and XDG_RUNTIME_DIR is set
//    to it so that the programs this one starts join the same session;
//  - any other folder: ConfigDir()/RuntimeDir() give an empty text and
//    SessionError() a message naming the folder, what is wrong and what to
//    do. Programs print it and end.
//
// Not thread-safe (one thread per program).
#pragma once

#include <string>

namespace platform {

// Folder for persistent state (the registry store); empty when refused.
std::string ConfigDir();

// Folder for runtime state (sockets, window table); empty when refused.
std::string RuntimeDir();
// Descriptor (O_PATH) of the checked runtime folder, or -1 when refused.
// Owned by this module; reach what is inside through it (openat, or the
// /proc/self/fd/N/... path), never through RuntimeDir()'s text. Valid until
// ResetSessionForTests().
int RuntimeDirFd();

// A tag unique to this session that other users cannot guess, used to prefix
// machine-global names such as POSIX shared-memory objects
// ("/fl-<tag>-<name>"): 16 random hex digits, made once and kept in the
// runtime folder (file "session", 0600). When the runtime folder is refused
// the tag is random for this process alone.
std::string SessionTag();

// The last refusal of a session folder, one line: "cannot use the settings
// folder /home/u/.config/fernlink: other users have access to it (mode
// 0755); run chmod go= /home/u/.config/fernlink". Empty when none.
std::string SessionError();

// Makes `path` (and its missing parents) 0700 when missing; true when it is
// then a private folder of the user as above. False with errno set (ENOTDIR,
// ELOOP for a link, EACCES for another owner or permissions for others);
// nothing existing is changed.
bool EnsurePrivateDir(const std::string& path);

// Forget cached folders and the tag; tests call it after changing
// FERNLINK_HOME.
void ResetSessionForTests();

}  // namespace platform
