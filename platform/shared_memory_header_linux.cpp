/*
 * Implements the header routines on Linux with positioned reads and writes (pread, pwrite) of the
 * object's file, never through a mapping. The user table is read whole, changed in memory and
 * written back one slot at a time, so the caller must hold the FileLock from the read to the
 * write. This process's identity comes from Self(), cached per pid, and liveness from
 * process::IsRunning with the start time. A slot counts as a live user only with a nonzero pid, at
 * least one handle and a running process. An object counts as made only once ValidDataSize finds a
 * whole header and a file long enough for its data area.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/process.h"
#include "platform/shared_memory_header.h"

namespace platform::shm::header {
namespace {

using layout::Fixed;
using layout::kHeaderSize;
using layout::kSlotCount;
using layout::Slot;
using Slots = std::array<Slot, kSlotCount>;

// Self() is read again whenever getpid() changes, so in a forked child the parent's record does
// not match.
bool IsSelf(const Slot& s) { return s.pid == Self().pid && s.start_time == Self().start_time; }

bool IsLiveUser(const Slot& s) {
  return s.pid != 0 && s.handles > 0 && IsAlive(s.pid, s.start_time);
}

// A short read counts as failure: a file shorter than `at` + n bytes gives false, with no retry of
// the rest.
bool ReadAll(int fd, void* buf, size_t n, off_t at) {
  return pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

bool WriteAll(int fd, const void* buf, size_t n, off_t at) {
  return pwrite(fd, buf, n, at) == static_cast<ssize_t>(n);
}

bool ReadSlots(int fd, Slots* slots) {
  return ReadAll(fd, slots->data(), sizeof(Slots), layout::kSlotsOffset);
}

// Writes one record only: other users change theirs, and the owner area
// beside the table changes without the lock.
bool WriteSlot(int fd, size_t index, const Slot& slot) {
  return WriteAll(fd, &slot, sizeof slot,
                  static_cast<off_t>(layout::kSlotsOffset + index * sizeof(Slot)));
}

Slot SelfWithOneHandle() {
  Slot self = Self();
  self.handles = 1;
  return self;
}

}  // namespace

// Blocks until the exclusive lock is held, and starts over only when a signal interrupts the wait.
FileLock::FileLock(int fd) : fd_(fd) {
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FileLock::~FileLock() { flock(fd_, LOCK_UN); }

const Slot& Self() {
  // Cached per process. When getpid() differs from the cached pid (the first call, or in a forked
  // child), the start time is read again; handles always stays 0 here.
  static Slot self{};
  const int32_t pid = getpid();
  if (self.pid != pid) {
    self = Slot{pid, 0, process::StartTime(pid)};
  }
  return self;
}

bool IsAlive(int32_t pid, uint64_t start_time) {
  if (pid <= 0) return false;
  // Its own pid with another start time can only be an earlier process that held this pid, so it
  // is dead.
  if (pid == Self().pid) return start_time == Self().start_time;
  return process::IsRunning(pid, start_time);
}

uint64_t ValidDataSize(int fd) {
  struct stat st {};
  Fixed f{};
  // A failed fstat, or a file shorter than the fixed part, reads as an object that was never made.
  if (fstat(fd, &st) != 0 || !ReadAll(fd, &f, sizeof f, 0)) return 0;
  if (f.magic != layout::kMagic || f.version != layout::kVersion || f.header_size != kHeaderSize ||
      f.slot_count != kSlotCount || f.data_size == 0) {
    return 0;
  }
  // Example: a data_size of 8192 needs st_size of at least 4096 + 8192 = 12288. A file holding
  // only the 4096-byte header gives 0.
  if (static_cast<uint64_t>(st.st_size) < kHeaderSize + f.data_size) return 0;
  return f.data_size;
}

bool Reserve(int fd, uint64_t data_size) {
  // tmpfs hands out the pages now, or says ENOSPC; ftruncate alone would
  // leave holes that fault (SIGBUS) when written into a full file system.
  const int r = posix_fallocate(fd, 0, static_cast<off_t>(kHeaderSize + data_size));
  if (r != 0) {
    errno = r;
    return false;
  }
  return true;
}

bool WriteNew(int fd, uint64_t data_size) {
  // The rest of the page, including the owner area and every other slot, starts zeroed.
  std::vector<uint8_t> bytes(kHeaderSize, 0);
  const Fixed f{layout::kMagic, layout::kVersion, data_size, static_cast<uint32_t>(kHeaderSize),
                static_cast<uint32_t>(kSlotCount)};
  memcpy(bytes.data(), &f, sizeof f);
  const Slot self = SelfWithOneHandle();
  memcpy(bytes.data() + layout::kSlotsOffset, &self, sizeof self);
  return WriteAll(fd, bytes.data(), bytes.size(), 0);
}

bool AddUser(int fd) {
  Slots slots{};
  if (!ReadSlots(fd, &slots)) return false;
  // The loop goes on past the first free slot, so a record this process already has, anywhere in
  // the table, takes precedence over a free one.
  size_t empty = kSlotCount;
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (slots[i].pid == 0) {
      if (empty == kSlotCount) empty = i;
    } else if (IsSelf(slots[i])) {
      ++slots[i].handles;
      return WriteSlot(fd, i, slots[i]);
    }
  }
  if (empty == kSlotCount) {
    // A full table: take over the record of a process that died.
    for (size_t i = 0; i < kSlotCount && empty == kSlotCount; ++i) {
      if (!IsLiveUser(slots[i])) empty = i;
    }
  }
  if (empty == kSlotCount) {
    errno = EUSERS;
    return false;
  }
  return WriteSlot(fd, empty, SelfWithOneHandle());
}

bool RemoveUser(int fd) {
  Slots slots{};
  if (!ReadSlots(fd, &slots)) return false;
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (slots[i].pid == 0 || !IsSelf(slots[i])) continue;
    // Another handle of this process still uses the object, so it is never reported as unused
    // here.
    if (slots[i].handles > 1) {
      --slots[i].handles;
      WriteSlot(fd, i, slots[i]);
      return false;
    }
    // The record is cleared before the scan, so this process no longer counts among the live
    // users.
    slots[i] = Slot{};
    WriteSlot(fd, i, slots[i]);
    for (const Slot& s : slots) {
      if (IsLiveUser(s)) return false;
    }
    return true;
  }
  // This process has no record here, so false is returned and the object stays.
  return false;
}

bool HasLiveUser(int fd) {
  Slots slots{};
  if (!ReadSlots(fd, &slots)) return false;
  for (const Slot& s : slots) {
    if (IsLiveUser(s)) return true;
  }
  return false;
}

}  // namespace platform::shm::header
