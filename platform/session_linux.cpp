#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/private_folder.h"
#include "platform/session.h"

namespace platform {
namespace {

using privdir::Checked;
using privdir::Strictness;

constexpr const char* kTagFile = "session";
constexpr size_t kTagLength = 16;

struct Folder {
  bool resolved = false;
  std::string path;  // empty when refused
  int fd = -1;
};

struct Session {
  Folder config;
  Folder runtime;
  std::string tag;
  std::string error;
};

Session& TheSession() {
  static Session session;
  return session;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// XDG variables count only when they hold an absolute path.
std::string XdgOr(const char* name, const std::string& fallback) {
  const std::string value = Env(name);
  return !value.empty() && value[0] == '/' ? value : fallback;
}

std::string Refusal(const char* what, const std::string& folder, const Checked& c,
                    const std::string& culprit = "") {
  std::string text = std::string("cannot use the ") + what + " folder " + folder + ": ";
  if (!culprit.empty()) text += culprit + ": ";
  return text + privdir::Describe(c) + "; " + privdir::Remedy(c);
}

// FERNLINK_HOME/<leaf>: FERNLINK_HOME must be the user's own folder that no
// one else can change; the leaf is private.
void ResolveInHome(const char* what, const std::string& home, const char* leaf, Folder* out) {
  Session& s = TheSession();
  const std::string path = home + "/" + leaf;
  const Checked h = privdir::Open(home, true, Strictness::kNotWritableByOthers);
  if (h.fd < 0) {
    s.error = Refusal(what, path, h, "FERNLINK_HOME (" + home + ")");
    return;
  }
  const Checked c = privdir::OpenAt(h.fd, leaf, path, true);
  close(h.fd);
  if (c.fd < 0) {
    s.error = Refusal(what, path, c);
    return;
  }
  out->path = path;
  out->fd = c.fd;
}

void ResolveConfig() {
  Session& s = TheSession();
  Folder& f = s.config;
  f.resolved = true;
  const std::string home = Env("FERNLINK_HOME");
  if (!home.empty()) {
    ResolveInHome("settings", home, "config", &f);
    return;
  }
  const std::string path =
      XdgOr("XDG_CONFIG_HOME", XdgOr("HOME", "/tmp") + "/.config") + "/fernlink";
  const Checked c = privdir::Open(path, true);
  if (c.fd < 0) {
    s.error = Refusal("settings", path, c);
    return;
  }
  f.path = path;
  f.fd = c.fd;
}

// The registry store opens its files by name: the folder's parent is the
// user's own (or FERNLINK_HOME, which nobody else can change), so the name
// keeps pointing at the folder that was checked.
void ResolveConfigOnce() {
  ResolveConfig();
  Folder& f = TheSession().config;
  if (f.fd >= 0) close(f.fd);
  f.fd = -1;
}

// /tmp/fernlink-$UID was taken: a fresh folder of our own instead, passed on
// to the programs we start through XDG_RUNTIME_DIR.
void FallBackFromTmp(const std::string& refused, const Checked& why) {
  Session& s = TheSession();
  std::string base = "/tmp/fernlink-" + std::to_string(getuid()) + "-XXXXXX";
  const mode_t old_mask = umask(077);
  const char* made = mkdtemp(base.data());
  umask(old_mask);
  if (made == nullptr) {
    s.error = Refusal("runtime", refused, why) +
              " (no private folder could be made instead: " + std::strerror(errno) + ")";
    return;
  }
  const std::string path = base + "/fernlink";
  const Checked c = privdir::Open(path, true);
  if (c.fd < 0) {
    s.error = Refusal("runtime", path, c);
    return;
  }
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  std::fprintf(stderr, "fernlink: not using the runtime folder %s: %s; using %s instead\n",
               refused.c_str(), privdir::Describe(why).c_str(), path.c_str());
  s.runtime.path = path;
  s.runtime.fd = c.fd;
}

void ResolveRuntime() {
  Session& s = TheSession();
  Folder& f = s.runtime;
  f.resolved = true;
  const std::string home = Env("FERNLINK_HOME");
  if (!home.empty()) {
    ResolveInHome("runtime", home, "run", &f);
    return;
  }
  const std::string xdg = XdgOr("XDG_RUNTIME_DIR", "");
  const std::string path =
      xdg.empty() ? "/tmp/fernlink-" + std::to_string(getuid()) : xdg + "/fernlink";
  const Checked c = privdir::Open(path, true);
  if (c.fd >= 0) {
    f.path = path;
    f.fd = c.fd;
  } else if (xdg.empty()) {
    FallBackFromTmp(path, c);
  } else {
    s.error = Refusal("runtime", path, c);
  }
}

const Folder& Config() {
  if (!TheSession().config.resolved) ResolveConfigOnce();
  return TheSession().config;
}

const Folder& Runtime() {
  if (!TheSession().runtime.resolved) ResolveRuntime();
  return TheSession().runtime;
}

std::string RandomTag() {
  unsigned char bytes[kTagLength / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "";
    got += static_cast<size_t>(n);
  }
  std::string tag;
  char hex[3];
  for (unsigned char b : bytes) {
    snprintf(hex, sizeof hex, "%02x", b);
    tag += hex;
  }
  return tag;
}

bool ValidTag(const std::string& tag) {
  return tag.size() == kTagLength && tag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The tag in the file `name` of the folder, when the file is ours, private
// and whole; empty otherwise.
std::string ReadTag(int dir_fd, const char* name, int* open_error) {
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  *open_error = fd < 0 ? errno : 0;
  if (fd < 0) return "";
  struct stat st {};
  char buf[kTagLength + 2] = {};
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0) {
    do {
      n = pread(fd, buf, sizeof buf - 1, 0);
    } while (n < 0 && errno == EINTR);
  }
  close(fd);
  std::string tag = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  if (!tag.empty() && tag.back() == '\n') tag.pop_back();
  return ValidTag(tag) ? tag : std::string();
}

// Writes a new tag under a private name and gives it the name `kTagFile`:
// with `replace` over what is there, else only when the name is free, so
// that every process of the session ends up with the same tag.
bool PlaceTag(int dir_fd, const std::string& tag, bool replace) {
  const std::string temp = std::string(kTagFile) + ".new-" + std::to_string(getpid());
  unlinkat(dir_fd, temp.c_str(), 0);
  const int fd =
      openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = tag + "\n";
  const bool written = fchmod(fd, 0600) == 0 &&
                       write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  bool placed = false;
  if (written) {
    placed = replace ? renameat(dir_fd, temp.c_str(), dir_fd, kTagFile) == 0
                     : linkat(dir_fd, temp.c_str(), dir_fd, kTagFile, 0) == 0;
  }
  const int err = errno;
  unlinkat(dir_fd, temp.c_str(), 0);
  errno = err;
  return placed;
}

std::string LoadOrMakeTag(int dir_fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    int open_error = 0;
    std::string found = ReadTag(dir_fd, kTagFile, &open_error);
    if (!found.empty()) return found;
    std::string fresh = RandomTag();
    if (fresh.empty()) return "";
    // Missing: the first process makes it. Damaged (only we can write
    // here): replaced.
    if (PlaceTag(dir_fd, fresh, open_error != ENOENT)) return fresh;
    if (errno != EEXIST) return "";
  }
  return "";
}

void CloseFolder(Folder* f) {
  if (f->fd >= 0) close(f->fd);
  *f = Folder{};
}

}  // namespace

bool EnsurePrivateDir(const std::string& path) {
  const Checked c = privdir::Open(path, true);
  if (c.fd < 0) {
    errno = privdir::ErrnoOf(c);
    return false;
  }
  close(c.fd);
  return true;
}

std::string ConfigDir() { return Config().path; }

std::string RuntimeDir() { return Runtime().path; }

int RuntimeDirFd() { return Runtime().fd; }

std::string SessionTag() {
  Session& s = TheSession();
  if (!s.tag.empty()) return s.tag;
  const int dir_fd = RuntimeDirFd();
  if (dir_fd >= 0) s.tag = LoadOrMakeTag(dir_fd);
  // No folder to keep it in: a tag of this process alone, still unguessable.
  if (s.tag.empty()) s.tag = RandomTag();
  return s.tag;
}

std::string SessionError() { return TheSession().error; }

void ResetSessionForTests() {
  Session& s = TheSession();
  CloseFolder(&s.config);
  CloseFolder(&s.runtime);
  s = Session{};
}

}  // namespace platform
