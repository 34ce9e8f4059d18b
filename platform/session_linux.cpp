#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/session.h"

namespace platform {
namespace {

struct Folders {
  std::string config;
  std::string runtime;
  std::string tag;
};

std::optional<Folders>& Cache() {
  static std::optional<Folders> cache;
  return cache;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

const Folders& Resolve() {
  auto& cache = Cache();
  if (cache) return *cache;
  Folders f;
  const std::string home = EnvOr("FERNLINK_HOME", "");
  if (!home.empty()) {
    f.config = home + "/config";
    f.runtime = home + "/run";
  } else {
    const std::string user_home = EnvOr("HOME", "/tmp");
    f.config = EnvOr("XDG_CONFIG_HOME", user_home + "/.config") + "/fernlink";
    const std::string xdg_run = EnvOr("XDG_RUNTIME_DIR", "");
    f.runtime =
        xdg_run.empty() ? "/tmp/fernlink-" + std::to_string(getuid()) : xdg_run + "/fernlink";
  }
  // The tag names the session in machine-wide namespaces; hashing the runtime
  // folder keeps two FERNLINK_HOMEs of one user apart.
  const size_t h = std::hash<std::string>{}(f.runtime);
  char buf[32];
  snprintf(buf, sizeof buf, "%u-%08zx", static_cast<unsigned>(getuid()), h & 0xffffffffu);
  f.tag = buf;
  cache = f;
  return *cache;
}

}  // namespace

bool EnsurePrivateDir(const std::string& path) {
  if (path.empty()) {
    errno = EINVAL;
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
    if (st.st_uid != getuid()) {
      errno = EACCES;
      return false;
    }
    if ((st.st_mode & 0777) != 0700 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
  }
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string parent = path.substr(0, slash);
    struct stat pst {};
    // Parents that already exist are left as they are (they may be $HOME).
    if (stat(parent.c_str(), &pst) != 0 && !EnsurePrivateDir(parent)) return false;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return chmod(path.c_str(), 0700) == 0;
}

std::string ConfigDir() {
  const std::string& dir = Resolve().config;
  // Only a new folder is made private: the mode of an existing one is the
  // user's choice (a read-only settings folder stays read-only).
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) EnsurePrivateDir(dir);
  return dir;
}

std::string RuntimeDir() {
  const std::string& dir = Resolve().runtime;
  EnsurePrivateDir(dir);
  return dir;
}

std::string SessionTag() { return Resolve().tag; }

void ResetSessionForTests() { Cache().reset(); }

}  // namespace platform
