#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/process.h"
#include "platform/session.h"
#include "platform/window_table.h"

namespace platform::wintable {
namespace {

constexpr uint32_t kMagic = 0x464c5754;  // "FLWT"
constexpr uint32_t kVersion = 2;
// Handles start well above small numbers so that a port number or a count
// passed where a handle belongs is not mistaken for a window.
constexpr int32_t kFirstHandle = 0x10000;
static_assert(kFirstHandle % kHandleBlock == 0);

struct Header {
  uint32_t magic;
  uint32_t version;
  uint32_t slot_count;
  uint32_t entry_size;
  int32_t next_handle;
  int32_t handle_limit;  // end of the block of handles reserved for this table
  uint64_t next_creation;
};

struct Entry {
  uint32_t seq;    // odd while being written
  int32_t handle;  // 0 = free slot
  int32_t pid;
  uint32_t visible;
  uint64_t start_time;
  uint64_t creation;
  char title[kMaxTitle + 1];
};

constexpr size_t kHeaderSize = 4096;
constexpr size_t kFileSize = kHeaderSize + sizeof(Entry) * kSlotCount;

struct Table {
  std::string tag;  // session the mapping belongs to
  int fd = -1;
  uint8_t* base = nullptr;
  Header* header() const { return reinterpret_cast<Header*>(base); }
  Entry* slot(uint32_t i) const { return reinterpret_cast<Entry*>(base + kHeaderSize) + i; }
};

// Never destroyed: the exit handler removes this process's windows after
// static destructors may have run.
Table& table() {
  static Table& t = *new Table;
  return t;
}

Owner g_self;
int32_t g_self_pid_cached = 0;

std::atomic_ref<uint32_t> Seq(Entry* e) { return std::atomic_ref<uint32_t>(e->seq); }

class WriteLock {
 public:
  explicit WriteLock(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~WriteLock() { flock(fd_, LOCK_UN); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_;
};

// Seqlock write: a writer that died half-way left the counter odd; the next
// writer (holding the file lock) simply starts from the next even value.
template <typename F>
void WriteEntry(Entry* e, F&& change) {
  uint32_t s = Seq(e).load(std::memory_order_relaxed);
  if (s & 1) ++s;
  Seq(e).store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  change(e);
  Seq(e).store(s + 2, std::memory_order_release);
}

// Seqlock read: copies the entry; falls back to the file lock when a writer
// seems stuck (it died while writing).
Entry ReadEntry(Entry* e) {
  Entry copy;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t s1 = Seq(e).load(std::memory_order_acquire);
    if (s1 & 1) continue;
    memcpy(&copy, e, sizeof copy);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Seq(e).load(std::memory_order_relaxed) == s1) return copy;
  }
  while (flock(table().fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  memcpy(&copy, e, sizeof copy);
  flock(table().fd, LOCK_UN);
  return copy;
}

constexpr int32_t kBlockCount = (INT32_MAX - kFirstHandle) / kHandleBlock;

int32_t BlockStart(int64_t index) {
  return kFirstHandle + static_cast<int32_t>(index % kBlockCount) * kHandleBlock;
}

// Where the block counter is lost (first start, a store folder that cannot
// be written), a random block keeps a handle of an earlier session unlikely
// to come back.
int32_t RandomBlock() {
  uint32_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
    r = static_cast<uint32_t>(time(nullptr));
  return BlockStart(r);
}

// Reserves the next block of handles from the counter kept beside the
// registry store, which outlives the runtime folder (and with it this
// table): handles that earlier sessions left in the registry are never given
// out again until the 31-bit handle space wraps round.
int32_t ReserveBlock() {
  const std::string dir = ConfigDir();
  if (dir.empty()) return RandomBlock();  // the session refused its settings folder
  const std::string path = dir + "/window-handles";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return RandomBlock();
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  char* end = nullptr;
  const long long stored = n > 0 ? strtoll(text, &end, 10) : 0;
  const bool valid = n > 0 && end != text && stored >= kFirstHandle && stored <= INT32_MAX &&
                     (stored - kFirstHandle) % kHandleBlock == 0;
  const int32_t block = valid ? static_cast<int32_t>(stored) : RandomBlock();
  const int32_t next = BlockStart((block - kFirstHandle) / kHandleBlock + 1);
  const std::string out = std::to_string(next) + "\n";
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) {
    close(fd);
    return RandomBlock();
  }
  close(fd);
  return block;
}

// The handle after `handle`: the next in its block, else the first of a
// newly reserved block.
int32_t NextHandle(Header* h, int32_t handle) {
  if (handle < INT32_MAX && handle + 1 < h->handle_limit) return handle + 1;
  const int32_t block = ReserveBlock();
  h->handle_limit = block + kHandleBlock;
  return block;
}

void InitHeader(Header* h) {
  memset(h, 0, sizeof *h);
  h->magic = kMagic;
  h->version = kVersion;
  h->slot_count = kSlotCount;
  h->entry_size = sizeof(Entry);
  h->next_handle = ReserveBlock();
  h->handle_limit = h->next_handle + kHandleBlock;
  h->next_creation = 1;
}

bool HeaderValid(const Header* h) {
  return h->magic == kMagic && h->version == kVersion && h->slot_count == kSlotCount &&
         h->entry_size == sizeof(Entry) && h->next_handle >= kFirstHandle &&
         h->handle_limit > h->next_handle && h->handle_limit - h->next_handle <= kHandleBlock;
}

bool SlotFree(const Entry& e) {
  if (e.handle == 0) return true;
  return !IsAlive(Owner{e.pid, e.start_time});
}

void CopyTitle(char* dst, const std::string& title) {
  size_t n = std::min(title.size(), kMaxTitle);
  // Cut before a UTF-8 continuation byte so a character is never split.
  while (n > 0 && n < title.size() && (static_cast<unsigned char>(title[n]) & 0xC0) == 0x80) --n;
  memcpy(dst, title.data(), n);  // NOLINT(bugprone-not-null-terminated-result): ended below
  memset(dst + n, 0, kMaxTitle + 1 - n);
}

Entry* OwnEntry(int32_t hwnd) {
  if (hwnd <= 0 || !Open()) return nullptr;
  Entry* e = table().slot(static_cast<uint32_t>(hwnd) % kSlotCount);
  if (e->handle != hwnd || e->pid != Self().pid || e->start_time != Self().start_time)
    return nullptr;
  return e;
}

}  // namespace

const Owner& Self() {
  if (g_self_pid_cached == 0) {
    const int32_t pid = getpid();
    g_self = Owner{pid, process::StartTime(pid)};
    g_self_pid_cached = pid;
  }
  return g_self;
}

void ForgetAfterFork() {
  // The child shares the parent's open file description, and with it the
  // parent's flock: it must open the table on its own before writing.
  Table& t = table();
  if (t.base != nullptr) munmap(t.base, kFileSize);
  if (t.fd >= 0) close(t.fd);
  t = Table{};
  g_self_pid_cached = 0;
}

bool IsAlive(const Owner& owner) {
  if (owner.pid <= 0) return false;
  if (owner == Self()) return true;
  return process::IsRunning(owner.pid, owner.start_time);
}

bool Open() {
  Table& t = table();
  const std::string tag = SessionTag();
  if (t.base != nullptr && t.tag == tag) return true;
  Close();
  // Opened through the checked runtime folder, never through a link, and
  // only when the file is our own.
  const int dir_fd = RuntimeDirFd();
  if (dir_fd < 0) {
    errno = EACCES;
    return false;
  }
  const int fd = openat(dir_fd, "windows", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat own {};
  if (fstat(fd, &own) != 0 || !S_ISREG(own.st_mode) || own.st_uid != geteuid() ||
      fchmod(fd, 0600) != 0) {
    close(fd);
    errno = EACCES;
    return false;
  }
  int failure = 0;  // set after the lock is released, which would change errno
  {
    WriteLock lock(fd);
    // Every page of the file is reserved now: a full disk fails here with
    // ENOSPC instead of raising SIGBUS at the first write into the mapping.
    failure = posix_fallocate(fd, 0, static_cast<off_t>(kFileSize));
    void* base = failure != 0 ? MAP_FAILED
                              : mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (failure == 0 && base == MAP_FAILED) failure = errno;
    if (failure == 0) {
      t.fd = fd;
      t.base = static_cast<uint8_t*>(base);
      // A new file, or one left by an incompatible build: start afresh.
      if (!HeaderValid(t.header())) {
        memset(t.base, 0, kFileSize);
        InitHeader(t.header());
      }
    }
  }
  if (failure != 0) {
    close(fd);
    errno = failure;
    return false;
  }
  t.tag = tag;
  return true;
}

void Close() {
  Table& t = table();
  if (t.base != nullptr) munmap(t.base, kFileSize);
  if (t.fd >= 0) close(t.fd);
  t = Table{};
}

int32_t Add(const std::string& title, bool visible) {
  if (!Open()) return 0;
  Table& t = table();
  WriteLock lock(t.fd);
  Header* h = t.header();
  int32_t handle = h->next_handle;
  // At most one pass over the slots finds a free one, or the table is full
  // (blocks start at multiples of kSlotCount, so a pass that moves to a new
  // block still meets every slot).
  static_assert(kHandleBlock % kSlotCount == 0);
  for (uint32_t tries = 0; tries < kSlotCount; ++tries) {
    Entry* e = t.slot(static_cast<uint32_t>(handle) % kSlotCount);
    const int32_t next = NextHandle(h, handle);
    if (SlotFree(ReadEntry(e))) {
      const uint64_t creation = h->next_creation++;
      WriteEntry(e, [&](Entry* w) {
        w->handle = handle;
        w->pid = Self().pid;
        w->start_time = Self().start_time;
        w->visible = visible ? 1 : 0;
        w->creation = creation;
        CopyTitle(w->title, title);
      });
      h->next_handle = next;
      return handle;
    }
    handle = next;
  }
  h->next_handle = handle;  // within the block reserved last
  errno = ENOSPC;
  return 0;
}

bool Remove(int32_t hwnd) {
  Entry* e = OwnEntry(hwnd);
  if (e == nullptr) return false;
  WriteLock lock(table().fd);
  if (e->handle != hwnd) return false;
  WriteEntry(e, [](Entry* w) {
    w->handle = 0;
    w->pid = 0;
    w->start_time = 0;
    w->visible = 0;
    w->title[0] = '\0';
  });
  return true;
}

bool SetTitle(int32_t hwnd, const std::string& title) {
  Entry* e = OwnEntry(hwnd);
  if (e == nullptr) return false;
  WriteLock lock(table().fd);
  WriteEntry(e, [&](Entry* w) { CopyTitle(w->title, title); });
  return true;
}

bool SetVisible(int32_t hwnd, bool visible) {
  Entry* e = OwnEntry(hwnd);
  if (e == nullptr) return false;
  WriteLock lock(table().fd);
  WriteEntry(e, [&](Entry* w) { w->visible = visible ? 1 : 0; });
  return true;
}

bool LookupOwner(int32_t hwnd, Owner* owner) {
  if (hwnd <= 0 || !Open()) return false;
  Entry* e = table().slot(static_cast<uint32_t>(hwnd) % kSlotCount);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t s1 = Seq(e).load(std::memory_order_acquire);
    if (s1 & 1) continue;
    const int32_t handle = e->handle;
    const Owner o{e->pid, e->start_time};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (Seq(e).load(std::memory_order_relaxed) != s1) continue;
    if (handle != hwnd) return false;
    *owner = o;
    return true;
  }
  const Entry copy = ReadEntry(e);
  if (copy.handle != hwnd) return false;
  *owner = Owner{copy.pid, copy.start_time};
  return true;
}

bool Read(int32_t hwnd, WindowInfo* info) {
  if (hwnd <= 0 || !Open()) return false;
  const Entry copy = ReadEntry(table().slot(static_cast<uint32_t>(hwnd) % kSlotCount));
  if (copy.handle != hwnd) return false;
  const Owner owner{copy.pid, copy.start_time};
  if (!IsAlive(owner)) return false;
  info->hwnd = hwnd;
  info->owner = owner;
  info->visible = copy.visible != 0;
  info->creation = copy.creation;
  info->title.assign(copy.title, strnlen(copy.title, kMaxTitle));
  return true;
}

std::vector<WindowInfo> List() {
  std::vector<WindowInfo> out;
  if (!Open()) return out;
  std::vector<Entry*> dead;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    Entry* e = table().slot(i);
    const Entry copy = ReadEntry(e);
    if (copy.handle == 0) continue;
    const Owner owner{copy.pid, copy.start_time};
    if (!IsAlive(owner)) {
      dead.push_back(e);
      continue;
    }
    out.push_back(WindowInfo{copy.handle, owner, copy.visible != 0, copy.creation,
                             std::string(copy.title, strnlen(copy.title, kMaxTitle))});
  }
  // Entries of processes that died are cleared, so later scans stay cheap.
  if (!dead.empty()) {
    WriteLock lock(table().fd);
    for (Entry* e : dead) {
      if (e->handle != 0 && !IsAlive(Owner{e->pid, e->start_time})) {
        WriteEntry(e, [](Entry* w) {
          w->handle = 0;
          w->pid = 0;
          w->start_time = 0;
          w->title[0] = '\0';
        });
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const WindowInfo& a, const WindowInfo& b) { return a.creation < b.creation; });
  return out;
}

}  // namespace platform::wintable
