// Folders that only their user can enter, checked on an open descriptor.
//
// A private folder is a real directory (a symbolic link is never followed to
// reach it) owned by this process's effective user, with no permission for
// group or others. The checks run with fstat on the descriptor that is then
// handed out, so the folder cannot be swapped between the check and its use:
// callers reach what is inside through that descriptor (openat, or the
// /proc/self/fd/N/... path of it), never through the folder's name again.
//
// Folders of the parent path are followed as they are (they belong to the
// system or were chosen by the user, such as $HOME or /tmp).
#pragma once

#include <sys/types.h>

#include <string>

namespace platform::privdir {

enum class Problem {
  kNone,
  kMissing,        // does not exist (and was not to be made)
  kNotADirectory,  // a file or device where the folder should be
  kSymlink,        // a symbolic link where the folder should be
  kOtherOwner,     // made by another user
  kOpenToOthers,   // group or other users have permissions on it
  kCannotOpen,     // a system call failed (see error)
};

// How strict the check is. A folder that holds session state admits nobody
// else at all; a folder that only holds such folders (FERNLINK_HOME) may be
// listed by others but not changed by them.
enum class Strictness { kPrivate, kNotWritableByOthers };

struct Checked {
  int fd = -1;  // O_PATH descriptor of the folder; -1 when refused
  Problem problem = Problem::kNone;
  int error = 0;    // errno of the call that failed (kCannotOpen, kMissing)
  uid_t owner = 0;  // the owner found (kOtherOwner)
  mode_t mode = 0;  // the permission bits found (kOpenToOthers)
  std::string path;
};

// Opens `path` when it passes the check. With `create`, a missing folder is
// made first (0700 whatever the umask), and so are its missing parents; an
// existing folder is never changed. The caller owns the descriptor.
Checked Open(const std::string& path, bool create, Strictness strictness = Strictness::kPrivate);
// The same for the entry `name` of the folder open as `parent_fd`.
Checked OpenAt(int parent_fd, const std::string& name, const std::string& path, bool create,
               Strictness strictness = Strictness::kPrivate);

// What is wrong, for a message: "it belongs to another user (uid 1001)".
std::string Describe(const Checked& checked);
// What the user can do about it: "run chmod go= /x/y".
std::string Remedy(const Checked& checked);
// The errno that stands for the problem (ENOTDIR, ELOOP, EACCES, ...).
int ErrnoOf(const Checked& checked);

}  // namespace platform::privdir
