#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/session.h"
#include "platform/shared_memory.h"

namespace platform::shm {
namespace {

// Longest encoded name kept as it is; longer ones end in a hash so that the
// file name under /dev/shm stays within NAME_MAX.
constexpr size_t kMaxEncodedName = 180;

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

int RetryOnEintr(const std::function<int()>& call) {
  int r;
  do {
    r = call();
  } while (r < 0 && errno == EINTR);
  return r;
}

// A creator sizes its object right after creating it; an opener that comes
// in between sees 0 bytes for a moment.
off_t WaitForSize(int fd) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return -1;
    if (st.st_size > 0) return st.st_size;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  errno = ENODATA;
  return -1;
}

}  // namespace

std::string ObjectName(const std::string& name) { return "/" + SessionPrefix() + Encode(name); }

SharedMemory::~SharedMemory() { Close(); }

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    name_ = std::move(other.name_);
  }
  return *this;
}

bool SharedMemory::Open(const std::string& name) {
  Close();
  const std::string object = ObjectName(name);
  const int fd = RetryOnEintr([&] { return shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0); });
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    // Only our own objects: a name squatted by someone else is refused.
    ::close(fd);
    errno = EACCES;
    return false;
  }
  fd_ = fd;
  name_ = name;
  return true;
}

bool SharedMemory::Create(const std::string& name, size_t size) {
  Close();
  if (size == 0) {
    errno = EINVAL;
    return false;
  }
  const std::string object = ObjectName(name);
  const int fd = RetryOnEintr(
      [&] { return shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); });
  if (fd < 0) return false;
  // The umask can only take bits away; make sure of 0600 all the same.
  if (fchmod(fd, 0600) != 0 ||
      RetryOnEintr([&] { return ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
    const int saved = errno;
    ::close(fd);
    shm_unlink(object.c_str());
    errno = saved;
    return false;
  }
  fd_ = fd;
  name_ = name;
  return true;
}

bool SharedMemory::OpenOrCreate(const std::string& name, size_t size, bool* created) {
  // Two processes may race: the loser of the exclusive create opens instead.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Open(name)) {
      if (created) *created = false;
      return true;
    }
    if (errno != ENOENT) return false;
    if (Create(name, size)) {
      if (created) *created = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool SharedMemory::Map() {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  if (data_ != nullptr) return true;
  const off_t size = WaitForSize(fd_);
  if (size <= 0) return false;
  void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<uint8_t*>(p);
  size_ = static_cast<size_t>(size);
  return true;
}

void SharedMemory::Unmap() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void SharedMemory::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

bool Exists(const std::string& name) {
  const int fd = shm_open(ObjectName(name).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return errno == EACCES;
  ::close(fd);
  return true;
}

bool Unlink(const std::string& name) { return shm_unlink(ObjectName(name).c_str()) == 0; }

int RemoveSessionObjects() {
  DIR* dir = opendir("/dev/shm");
  if (dir == nullptr) return 0;
  const std::string prefix = SessionPrefix();
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.compare(0, prefix.size(), prefix) == 0 && shm_unlink(("/" + file).c_str()) == 0) {
      ++removed;
    }
  }
  closedir(dir);
  return removed;
}

}  // namespace platform::shm
