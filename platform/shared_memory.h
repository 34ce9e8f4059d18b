// Named shared memory of the session (the stand-in for named file mappings).
//
// An object is addressed by the name the programs use ("ovCommMain",
// "ovCommX_In1234", "FLDebug"). The name is kept inside the session: the
// object is the file "fl-<session tag>-<name>" in the object directory
// (/dev/shm, where POSIX shm_open keeps its objects), so two sessions (or two
// test homes) never meet, and it is created with mode 0600 so other users
// cannot open it. Characters a file name cannot hold ('/', '%', control and
// non-ASCII bytes) are written as %XX; names stay case-sensitive.
//
// Lifetime, as a Windows mapping's: an object lives while any process has it
// open. Every open SharedMemory counts as a user of its object (recorded in
// the object by process id and start time); the Close() of the last user
// removes the name, and a process that ends normally closes what it still
// holds. Objects whose users all died (killed, or ended with _exit) are
// removed by SweepAbandoned(), which programs call at start. Processes that
// still map a removed object keep their view; a later open by name makes a
// new object.
//
// Space is reserved when an object is made, so writing into a mapping never
// raises SIGBUS: a full object directory makes Create() fail with ENOSPC.
// An object whose maker died before sizing it is repaired by the next
// OpenOrCreate() (or removed by the sweep), so a name is never lost.
//
// Every call reports failure by its result and leaves errno set; nothing
// throws. Not thread-safe (one thread per program). A forked child may use
// the objects it inherited, but it is not a user of them: only objects it
// opens itself count for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::shm {

// The object name for a mapping name of this session: "/fl-<tag>-<name>",
// relative to the object directory.
std::string ObjectName(const std::string& name);

// The folder that holds the objects: /dev/shm unless set otherwise (tests
// point it at a small tmpfs). An empty text restores the default. Objects
// already open stay where they are.
void SetObjectDirectory(const std::string& dir);
std::string ObjectDirectory();

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;

  // Opens an existing object for reading and writing. False when there is
  // none (errno ENOENT; an object left unsized by a dead maker counts as
  // none), it is not ours (EACCES), or its user table is full (EUSERS).
  bool Open(const std::string& name);
  // Creates a new object with a data area of `size` bytes, zero-filled, mode
  // 0600. False with errno EEXIST when it exists already, ENOSPC when the
  // object directory has no room for it, EINVAL for size 0.
  bool Create(const std::string& name, size_t size);
  // Opens the object, creating it with `size` bytes when it is missing (or
  // sizing it when a dead maker left it unsized). *created (may be null)
  // tells whether a new data area was made.
  bool OpenOrCreate(const std::string& name, size_t size, bool* created);

  // Maps the whole data area for reading and writing. The size is the
  // object's real size, whatever the caller expected.
  bool Map();
  void Unmap();
  // Unmaps and closes; the last user of the object removes it.
  void Close();

  bool is_open() const { return fd_ >= 0; }
  bool is_mapped() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  // Bytes of the data area mapped; 0 when not mapped.
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }

  // A small area beside the data area, zero when the object is made and
  // shared by every user, for the owner's own bookkeeping (a write cursor);
  // change it only with atomic operations. Null when not mapped.
  uint8_t* owner_area() const;
  static constexpr size_t kOwnerAreaSize = 64;

  // Ends this handle's use at process exit (called for every open object
  // by an exit handler): the object is released as Close() would, but the
  // descriptor and view stay for code that still runs during exit.
  void ReleaseAtExit();

 private:
  bool Adopt(int fd, const std::string& name, const std::string& path);
  void Release();

  int fd_ = -1;
  uint8_t* base_ = nullptr;  // the whole file: header page and data area
  size_t mapped_bytes_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string name_;
  std::string path_;      // the file, as it was named when opened
  int32_t user_pid_ = 0;  // the process recorded as user; 0 none
};

// True when an object of that name exists in the session.
bool Exists(const std::string& name);
// Removes the object's name whoever still uses it; processes that map it
// keep their view.
bool Unlink(const std::string& name);
// Removes every object of this session; returns how many were removed.
int RemoveSessionObjects();
// Removes the objects of this session that no live process uses (their
// users died without closing them), objects left unsized by a maker that
// died, and half-made objects of dead makers. Returns how many were removed.
int SweepAbandoned();
// The number of this session's objects (including half-made ones).
int CountSessionObjects();

}  // namespace platform::shm
