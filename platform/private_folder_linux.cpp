/*
 * Opens a folder as an O_PATH descriptor and accepts it only when it is a real directory, never a
 * symbolic link, owned by the effective user and closed to other users, creating it 0700 when
 * asked. Open splits the path, opens the parent by its name (making missing ancestors 0700 along
 * the way) and hands the last component to OpenAt, which runs every check on the descriptor it
 * holds. Each refusal comes back as a Checked carrying a Problem, an errno and the path. Describe,
 * Remedy and ErrnoOf turn that result into a message, a piece of advice and a single errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/private_folder.h"

namespace platform::privdir {
namespace {

// O_PATH opens without needing read rights to the folder's contents, and O_NOFOLLOW together with
// O_DIRECTORY makes the open fail on a final symbolic link instead of following it.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Builds a refusal; the fields not set here keep the defaults of Checked.
Checked Refused(const std::string& path, Problem problem, int error = 0) {
  Checked c;
  c.problem = problem;
  c.error = error;
  c.path = path;
  return c;
}

// Makes the folder 0700 exactly: umask(077) lets no bit through but ours.
bool MakeFolderAt(int parent_fd, const std::string& name) {
  // The umask is put back before returning, and errno is saved around that call, so the caller
  // still sees mkdirat's error. EEXIST counts as success: the caller's next open decides what is
  // actually there.
  const mode_t old_mask = umask(077);
  const int rc = mkdirat(parent_fd, name.c_str(), 0700);
  const int err = errno;
  umask(old_mask);
  errno = err;
  return rc == 0 || errno == EEXIST;
}

// Why `name` could not be opened as a folder, from what is there instead.
Checked Explain(int parent_fd, const std::string& name, const std::string& path, int open_error) {
  struct stat st {};
  // AT_SYMLINK_NOFOLLOW reports on the link itself, so a link is told apart from the thing it
  // points to.
  if (fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Refused(path, errno == ENOENT ? Problem::kMissing : Problem::kCannotOpen, errno);
  }
  if (S_ISLNK(st.st_mode)) return Refused(path, Problem::kSymlink, ELOOP);
  if (!S_ISDIR(st.st_mode)) return Refused(path, Problem::kNotADirectory, ENOTDIR);
  // A real folder that still would not open keeps the errno of the open that failed.
  return Refused(path, Problem::kCannotOpen, open_error);
}

// Splits "/a/b/c" into "/a/b" and "c"; "c" alone into "." and "c".
void Split(const std::string& path, std::string* parent, std::string* name) {
  // Trailing slashes are dropped first, so "/a/b/" splits the same as "/a/b". "/x" gives "/" and
  // "x", while "/" alone gives "/" and an empty name, which Open refuses.
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) {
    *parent = ".";
    *name = p;
  } else {
    *parent = slash == 0 ? "/" : p.substr(0, slash);
    *name = p.substr(slash + 1);
  }
}

// Opens the parent folder by its name, making it (and its own parents)
// 0700 when it is missing and `create` is set.
int OpenParent(const std::string& parent, bool create) {
  int fd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Recursion stops at "/" and ".", which are never created. Any error other than ENOENT is
  // returned as it is, with errno left as open set it.
  if (fd >= 0 || errno != ENOENT || !create || parent == "/" || parent == ".") return fd;
  std::string grand, name;
  Split(parent, &grand, &name);
  // Example: when the parent "/home/u/.cfg" is missing, this opens "/home/u" (recursing further
  // only if that is missing too), makes ".cfg" inside it and then reopens the full name.
  const int grand_fd = OpenParent(grand, true);
  if (grand_fd < 0) return -1;
  const bool made = MakeFolderAt(grand_fd, name);
  // errno is saved across close so that the caller sees why mkdirat failed.
  const int err = errno;
  close(grand_fd);
  if (!made) {
    errno = err;
    return -1;
  }
  return open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

Checked OpenAt(int parent_fd, const std::string& name, const std::string& path, bool create,
               Strictness strictness) {
  // None of these names a new child of the parent, so each is refused up front with EINVAL.
  if (name.empty() || name == "." || name == "..") {
    return Refused(path, Problem::kCannotOpen, EINVAL);
  }
  int fd = openat(parent_fd, name.c_str(), kDirFlags);
  // Only a missing name is created. After MakeFolderAt the name is opened again, and whatever is
  // there then, made here or not, goes through every check below.
  if (fd < 0 && errno == ENOENT && create) {
    if (!MakeFolderAt(parent_fd, name)) return Refused(path, Problem::kCannotOpen, errno);
    fd = openat(parent_fd, name.c_str(), kDirFlags);
  }
  if (fd < 0) return Explain(parent_fd, name, path, errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    return Refused(path, Problem::kCannotOpen, err);
  }
  // O_PATH|O_NOFOLLOW|O_DIRECTORY already refuses links and files; the mode
  // check stands guard all the same.
  if (!S_ISDIR(st.st_mode)) {
    close(fd);
    return S_ISLNK(st.st_mode) ? Refused(path, Problem::kSymlink, ELOOP)
                               : Refused(path, Problem::kNotADirectory, ENOTDIR);
  }
  // The folder must belong to the effective user; a foreign uid is kept so that Describe can print
  // it.
  if (st.st_uid != geteuid()) {
    close(fd);
    Checked c = Refused(path, Problem::kOtherOwner, EACCES);
    c.owner = st.st_uid;
    return c;
  }
  // Example: mode 0750 is refused under kPrivate (0750 & 077 = 050) but accepted otherwise (0750 &
  // 022 = 0).
  const mode_t forbidden = strictness == Strictness::kPrivate ? 077 : 022;
  if ((st.st_mode & forbidden) != 0) {
    close(fd);
    Checked c = Refused(path, Problem::kOpenToOthers, EACCES);
    // Only the permission bits are kept, so Describe prints something like 0755.
    c.mode = st.st_mode & 07777;
    return c;
  }
  // On success the caller owns fd and must close it.
  Checked c;
  c.fd = fd;
  c.path = path;
  return c;
}

Checked Open(const std::string& path, bool create, Strictness strictness) {
  if (path.empty()) return Refused(path, Problem::kCannotOpen, EINVAL);
  std::string parent, name;
  Split(path, &parent, &name);
  if (name.empty()) return Refused(path, Problem::kCannotOpen, EINVAL);  // "/"
  const int parent_fd = OpenParent(parent, create);
  if (parent_fd < 0) {
    // ENOTDIR means some component of the parent path is not a folder.
    if (errno == ENOTDIR) return Refused(path, Problem::kNotADirectory, ENOTDIR);
    return Refused(path, errno == ENOENT ? Problem::kMissing : Problem::kCannotOpen, errno);
  }
  Checked c = OpenAt(parent_fd, name, path, create, strictness);
  // The parent descriptor is needed only while OpenAt works relative to it.
  close(parent_fd);
  return c;
}

std::string Describe(const Checked& c) {
  char mode[8];
  // Formatted for every problem but used only by kOpenToOthers.
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
  switch (c.problem) {
    case Problem::kNone:
      return "";
    case Problem::kMissing:
      return "it does not exist";
    case Problem::kNotADirectory:
      return std::string("it is not a directory (") + std::strerror(ENOTDIR) + ")";
    case Problem::kSymlink:
      return "it is a symbolic link, which is never followed";
    case Problem::kOtherOwner:
      return "it belongs to another user (uid " + std::to_string(c.owner) + ")";
    case Problem::kOpenToOthers:
      return std::string("other users have access to it (mode ") + mode + ")";
    case Problem::kCannotOpen:
      return std::string("it cannot be opened: ") + std::strerror(c.error);
  }
  return "";
}

std::string Remedy(const Checked& c) {
  switch (c.problem) {
    case Problem::kOpenToOthers:
      // chmod go= clears every group and other bit, which satisfies either strictness.
      return "run chmod go= " + c.path;
    case Problem::kOtherOwner:
    case Problem::kSymlink:
    case Problem::kNotADirectory:
      return "remove it, or set FERNLINK_HOME to a folder of your own";
    case Problem::kMissing:
    case Problem::kCannotOpen:
      return "check its parent folder, or set FERNLINK_HOME to a folder of your own";
    case Problem::kNone:
      break;
  }
  return "";
}

int ErrnoOf(const Checked& c) {
  switch (c.problem) {
    case Problem::kNone:
      return 0;
    case Problem::kMissing:
      return ENOENT;
    case Problem::kNotADirectory:
      return ENOTDIR;
    case Problem::kSymlink:
      return ELOOP;
    case Problem::kOtherOwner:
    case Problem::kOpenToOthers:
      return EACCES;
    case Problem::kCannotOpen:
      // A kCannotOpen with no recorded errno still reports a failure, as EACCES.
      return c.error != 0 ? c.error : EACCES;
  }
  return EACCES;
}

}  // namespace platform::privdir
