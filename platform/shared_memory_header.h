// The header page of a shared-memory object (layout in
// shared_memory_layout.h): its fixed part, and the user table that tells
// which live processes have the object open. Internal to the shared-memory
// module.
//
// Every routine that reads or changes the user table expects the caller to
// hold the object's FileLock. Processes are told apart by pid and start time,
// so a record of a dead process whose pid was given to another one counts as
// dead; a zombie counts as dead (it has let go of its mappings).
#pragma once

#include <cstdint>

#include "platform/shared_memory_layout.h"

namespace platform::shm::header {

// flock(2) of the object's file, held for one change of the user table; the
// kernel drops it when its holder dies.
class FileLock {
 public:
  explicit FileLock(int fd);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// This process as a user (pid, start time; handles 0). Read again after a
// fork.
const layout::Slot& Self();
// True when the process `pid` that started at `start_time` still runs.
bool IsAlive(int32_t pid, uint64_t start_time);

// The data area's size when the header is whole and the file holds all of
// it; 0 for a file that was never (or not completely) made.
uint64_t ValidDataSize(int fd);
// Gives the file all its space (header and a data area of `data_size`
// bytes), so that no write into a mapping of it can fail for want of room.
// False with errno ENOSPC when the file system cannot give it.
bool Reserve(int fd, uint64_t data_size);
// Writes a fresh header with this process as the only user. The data area
// keeps what it held.
bool WriteNew(int fd, uint64_t data_size);

// Counts one more handle of this process. False with errno EUSERS when the
// table holds only live users of other processes.
bool AddUser(int fd);
// Counts one handle of this process less. True when this process held one
// and no live user is left: the caller then removes the object's name.
bool RemoveUser(int fd);
// True when some live process has the object open.
bool HasLiveUser(int fd);

}  // namespace platform::shm::header
