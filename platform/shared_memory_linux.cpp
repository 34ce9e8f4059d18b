#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "platform/session.h"
#include "platform/shared_memory.h"
#include "platform/shared_memory_header.h"
#include "platform/shared_memory_layout.h"

namespace platform::shm {
namespace {

using header::FileLock;
using layout::kHeaderSize;

static_assert(SharedMemory::kOwnerAreaSize == layout::kOwnerAreaSize);

// Longest encoded name kept as it is; longer ones end in a hash so that the
// file name stays within NAME_MAX.
constexpr size_t kMaxEncodedName = 180;
constexpr const char* kDefaultDirectory = "/dev/shm";
// Attempts when an object is removed or made between our steps.
constexpr int kAttempts = 8;
// How long OpenOrCreate goes on trying while other processes keep making and
// removing the same object between its steps (each failed try means another
// process got on): a busy name under load can take more than kAttempts.
constexpr auto kContendedFor = std::chrono::seconds(2);

bool KeptAsIs(unsigned char c) { return c > 0x20 && c < 0x7f && c != '/' && c != '%'; }

std::string Encode(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    if (KeptAsIs(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (out.size() > kMaxEncodedName) {
    char buf[24];
    snprintf(buf, sizeof buf, "~%016zx", std::hash<std::string>{}(name));
    out = out.substr(0, kMaxEncodedName) + buf;
  }
  return out;
}

std::string SessionPrefix() { return "fl-" + SessionTag() + "-"; }

std::string& DirectoryOverride() {
  static std::string dir;
  return dir;
}

std::string PathOf(const std::string& name) { return ObjectDirectory() + ObjectName(name); }

int RetryOnEintr(const std::function<int()>& call) {
  int r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// Removes `path` when it still names the file open as `fd`: a name is only
// ever removed by someone who holds the file's lock, and a new object may
// already have taken the name.
bool UnlinkIfSame(int dir_fd, const char* path, int fd) {
  struct stat a {
  }, b{};
  if (fstat(fd, &a) != 0 || fstatat(dir_fd, path, &b, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  return unlinkat(dir_fd, path, 0) == 0;
}

// The objects open in this process, released by the exit handler.
std::vector<SharedMemory*>& OpenObjects() {
  // Never destroyed: objects may close during static destruction.
  static auto* objects = new std::vector<SharedMemory*>;
  return *objects;
}

void ReleaseAllAtExit() {
  for (SharedMemory* m : OpenObjects()) m->ReleaseAtExit();
}

void Track(SharedMemory* m) {
  static const bool hooked = atexit(&ReleaseAllAtExit) == 0;
  (void)hooked;
  OpenObjects().push_back(m);
}

void Untrack(SharedMemory* m) {
  auto& objects = OpenObjects();
  objects.erase(std::remove(objects.begin(), objects.end(), m), objects.end());
}

enum class Opened { kExisting, kRepaired };

// Opens the object at `path` and records this process as a user. An object
// whose header is not whole (its maker died before sizing it) is sized with
// `repair_size` bytes, or counts as missing when that is 0.
int OpenObject(const std::string& path, size_t repair_size, Opened* how) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = RetryOnEintr(
        [&] { return open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
      // Only our own objects: a name squatted by someone else is refused.
      close(fd);
      errno = EACCES;
      return -1;
    }
    int err = 0;
    {
      FileLock lock(fd);
      if (fstat(fd, &st) != 0) {
        err = errno;
      } else if (st.st_nlink == 0) {
        err = EAGAIN;  // its last user removed it meanwhile: look again
      } else if (header::ValidDataSize(fd) != 0) {
        if (header::AddUser(fd)) {
          *how = Opened::kExisting;
          return fd;
        }
        err = errno;
      } else if (repair_size == 0) {
        err = ENOENT;
      } else {
        const uint64_t have =
            st.st_size > static_cast<off_t>(kHeaderSize) ? st.st_size - kHeaderSize : 0;
        const uint64_t size = std::max<uint64_t>(repair_size, have);
        if (header::Reserve(fd, size) && header::WriteNew(fd, size)) {
          *how = Opened::kRepaired;
          return fd;
        }
        err = errno;
      }
    }
    close(fd);
    if (err != EAGAIN) {
      errno = err;
      return -1;
    }
  }
  errno = ENOENT;
  return -1;
}

// Makes the object under a private name and gives it its real name only
// when it is whole, so that nobody ever opens a half-made object by name.
int CreateObject(const std::string& path, size_t size) {
  static unsigned counter = 0;
  char mark[96];
  snprintf(mark, sizeof mark, "%s%d-%llu-%u", layout::kNewObjectMark, header::Self().pid,
           static_cast<unsigned long long>(header::Self().start_time), ++counter);
  const std::string making = ObjectDirectory() + "/" + SessionPrefix() + mark;
  const int fd = RetryOnEintr([&] {
    return open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) return -1;
  // The umask can only take bits away; make sure of 0600 all the same.
  const bool made = fchmod(fd, 0600) == 0 && header::Reserve(fd, size) &&
                    header::WriteNew(fd, size) && link(making.c_str(), path.c_str()) == 0;
  const int err = errno;
  unlink(making.c_str());
  if (!made) {
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Calls `visit` with the file name of every object of this session.
template <typename Visit>
void ForEachSessionObject(Visit visit) {
  DIR* dir = opendir(ObjectDirectory().c_str());
  if (dir == nullptr) return;
  const std::string prefix = SessionPrefix();
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.compare(0, prefix.size(), prefix) == 0) names.push_back(file);
  }
  for (const std::string& file : names) visit(dirfd(dir), file, file.substr(prefix.size()));
  closedir(dir);
}

// True when the object named `file` is in use by a live process (or being
// made or repaired by one); false when it was removed from `dir_fd`.
bool SweepOne(int dir_fd, const std::string& file, const std::string& rest) {
  const std::string mark = layout::kNewObjectMark;
  if (rest.compare(0, mark.size(), mark) == 0) {
    int pid = 0;
    unsigned long long start = 0;
    if (sscanf(rest.c_str() + mark.size(), "%d-%llu-", &pid, &start) == 2 &&
        header::IsAlive(pid, start)) {
      return true;
    }
    return unlinkat(dir_fd, file.c_str(), 0) != 0;
  }
  const int fd = openat(dir_fd, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  bool kept = true;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && S_ISREG(st.st_mode)) {
    FileLock lock(fd);
    const bool used = header::ValidDataSize(fd) != 0 && header::HasLiveUser(fd);
    if (fstat(fd, &st) == 0 && st.st_nlink > 0 && !used) {
      kept = !UnlinkIfSame(dir_fd, file.c_str(), fd);
    }
  }
  close(fd);
  return kept;
}

}  // namespace

std::string ObjectName(const std::string& name) { return "/" + SessionPrefix() + Encode(name); }

void SetObjectDirectory(const std::string& dir) { DirectoryOverride() = dir; }

std::string ObjectDirectory() {
  return DirectoryOverride().empty() ? kDefaultDirectory : DirectoryOverride();
}

SharedMemory::~SharedMemory() { Close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    base_ = std::exchange(other.base_, nullptr);
    mapped_bytes_ = std::exchange(other.mapped_bytes_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    name_ = std::move(other.name_);
    other.name_.clear();
    path_ = std::move(other.path_);
    other.path_.clear();
    user_pid_ = std::exchange(other.user_pid_, 0);
    if (fd_ >= 0) {
      Untrack(&other);
      Track(this);
    }
  }
  return *this;
}

bool SharedMemory::Adopt(int fd, const std::string& name, const std::string& path) {
  fd_ = fd;
  name_ = name;
  path_ = path;
  user_pid_ = header::Self().pid;
  Track(this);
  return true;
}

bool SharedMemory::Open(const std::string& name) {
  Close();
  Opened how = Opened::kExisting;
  const std::string path = PathOf(name);
  const int fd = OpenObject(path, 0, &how);
  return fd >= 0 && Adopt(fd, name, path);
}

bool SharedMemory::Create(const std::string& name, size_t size) {
  Close();
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  const std::string path = PathOf(name);
  const int fd = CreateObject(path, size);
  return fd >= 0 && Adopt(fd, name, path);
}

bool SharedMemory::OpenOrCreate(const std::string& name, size_t size, bool* created) {
  Close();
  const std::string path = PathOf(name);
  // Two processes may race: the loser of the create opens instead, and an
  // object removed by its last user just before our open is made anew.
  const auto give_up = std::chrono::steady_clock::now() + kContendedFor;
  for (int attempt = 0; attempt < kAttempts || std::chrono::steady_clock::now() < give_up;
       ++attempt) {
    // Past the first tries, let the processes in the way finish their step.
    if (attempt >= kAttempts) sched_yield();
    Opened how = Opened::kExisting;
    int fd = OpenObject(path, size, &how);
    if (fd >= 0) {
      if (created) *created = how == Opened::kRepaired;
      return Adopt(fd, name, path);
    }
    if (errno != ENOENT) return false;
    if (size == 0) {
      errno = EINVAL;
      return false;
    }
    fd = CreateObject(path, size);
    if (fd >= 0) {
      if (created) *created = true;
      return Adopt(fd, name, path);
    }
    if (errno != EEXIST) return false;
  }
  errno = EAGAIN;
  return false;
}

bool SharedMemory::Map() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (data_ != nullptr) return true;
  const uint64_t size = header::ValidDataSize(fd_);
  if (size == 0 || size > SIZE_MAX - kHeaderSize) {
    errno = EINVAL;
    return false;
  }
  const size_t bytes = kHeaderSize + static_cast<size_t>(size);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return false;
  base_ = static_cast<uint8_t*>(p);
  mapped_bytes_ = bytes;
  data_ = base_ + kHeaderSize;
  size_ = static_cast<size_t>(size);
  return true;
}

uint8_t* SharedMemory::owner_area() const {
  return base_ != nullptr ? base_ + layout::kOwnerAreaOffset : nullptr;
}

void SharedMemory::Unmap() {
  if (base_ != nullptr) munmap(base_, mapped_bytes_);
  base_ = nullptr;
  mapped_bytes_ = 0;
  data_ = nullptr;
  size_ = 0;
}

void SharedMemory::Release() {
  // In a forked child the descriptor (and its lock) belongs to the parent's
  // open file: leave the parent's record alone.
  if (fd_ >= 0 && user_pid_ != 0 && user_pid_ == getpid()) {
    FileLock lock(fd_);
    if (header::RemoveUser(fd_)) UnlinkIfSame(AT_FDCWD, path_.c_str(), fd_);
  }
  user_pid_ = 0;
}

void SharedMemory::ReleaseAtExit() { Release(); }

void SharedMemory::Close() {
  Unmap();
  if (fd_ >= 0) {
    Release();
    ::close(fd_);
    Untrack(this);
  }
  fd_ = -1;
  name_.clear();
  path_.clear();
}

bool Exists(const std::string& name) {
  struct stat st {};
  return lstat(PathOf(name).c_str(), &st) == 0;
}

bool Unlink(const std::string& name) { return unlink(PathOf(name).c_str()) == 0; }

int RemoveSessionObjects() {
  int removed = 0;
  ForEachSessionObject([&](int dir_fd, const std::string& file, const std::string&) {
    if (unlinkat(dir_fd, file.c_str(), 0) == 0) ++removed;
  });
  return removed;
}

int SweepAbandoned() {
  int removed = 0;
  ForEachSessionObject([&](int dir_fd, const std::string& file, const std::string& rest) {
    if (!SweepOne(dir_fd, file, rest)) ++removed;
  });
  return removed;
}

int CountSessionObjects() {
  int count = 0;
  ForEachSessionObject([&](int, const std::string&, const std::string&) { ++count; });
  return count;
}

}  // namespace platform::shm
