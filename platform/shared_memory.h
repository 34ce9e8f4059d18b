// Named shared memory of the session (the stand-in for named file mappings).
//
// An object is addressed by the name the programs use ("ovCommMain",
// "ovCommX_In1234", "FLDebug"). The name is kept inside the session: the
// POSIX object is "/fl-<session tag>-<name>", so two sessions (or two test
// homes) never meet, and it is created with mode 0600 so other users cannot
// open it. Characters a POSIX name cannot hold ('/', '%', control and
// non-ASCII bytes) are written as %XX; names stay case-sensitive.
//
// Unlike a Windows mapping, an object outlives the processes that use it: it
// lives until Unlink() or RemoveSessionObjects() (the end of a test home).
//
// Every call reports failure by its result and leaves errno set; nothing
// throws. Not thread-safe (one thread per program).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::shm {

// The POSIX object name for a mapping name of this session.
std::string ObjectName(const std::string& name);

class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;

  // Opens an existing object for reading and writing. False when there is
  // none (errno ENOENT) or it cannot be opened.
  bool Open(const std::string& name);
  // Creates a new object of `size` bytes, zero-filled, mode 0600. False with
  // errno EEXIST when it exists already.
  bool Create(const std::string& name, size_t size);
  // Opens the object, creating it with `size` bytes when it is missing.
  // *created (may be null) tells which happened.
  bool OpenOrCreate(const std::string& name, size_t size, bool* created);

  // Maps the whole object for reading and writing. The size is the object's
  // real size, whatever the caller expected.
  bool Map();
  void Unmap();
  // Unmaps and closes the descriptor; the object itself stays.
  void Close();

  bool is_open() const { return fd_ >= 0; }
  bool is_mapped() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  // Bytes mapped; 0 when not mapped.
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::string name_;
};

// True when an object of that name exists in the session.
bool Exists(const std::string& name);
// Removes the object's name; processes that still map it keep their view.
bool Unlink(const std::string& name);
// Removes every object of this session; returns how many were removed.
int RemoveSessionObjects();

}  // namespace platform::shm
