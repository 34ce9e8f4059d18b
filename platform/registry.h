// The registry store: hives, keys and typed values, shared by every process
// of the session and kept on disk (crash-safe, several writers at once).
//
// Keys are addressed by hive and path ("Software\Orvale\CommServer"); path
// parts are separated by "\" and compared without regard to case, as are
// value names. Subkeys enumerate sorted by name, values in creation order.
// Every call opens nothing the caller has to close: the store keeps one
// connection per process (a child after fork() opens its own). Results are
// Windows error codes. A store that cannot be opened answers kStoreFailed,
// and one line on stderr names the file and the reason.
//
// The store is a SQLite database in WAL mode (StorePath(), mode 0600, also
// its -wal and -shm files): any number of processes read and write at once,
// writers queue for up to 10 s, and a process killed mid-write leaves the
// store readable with its last complete change. A missing store is created
// (its folder too, 0700) and starts with HKLM
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" filled in
// (platform/os_version.h). An existing store is never replaced: one that is
// empty, not a database, or whose write-ahead log holds changes that cannot
// be applied is reported as damaged (with how to restore it) and answers
// kStoreFailed. A store without write permission (file or folder) can be
// read; changes to it answer kStoreFailed. The modes of an existing folder
// and file are left as their owner set them.
//
// Enumerating by index upwards from 0 (EnumKey, EnumValue) costs the same
// per step however many names the key has, as long as nothing is written in
// between; any other index order costs a skip over the names before it.
#pragma once

#include <cstdint>
#include <string>

namespace platform::registry {

using Hive = uint32_t;
constexpr Hive kCurrentUser = 0x80000001;   // HKEY_CURRENT_USER
constexpr Hive kLocalMachine = 0x80000002;  // HKEY_LOCAL_MACHINE

// Value types, with the Windows numbers.
constexpr uint32_t kString = 1;
constexpr uint32_t kExpandString = 2;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kMultiString = 7;

// Windows error codes returned by the store.
constexpr int32_t kSuccess = 0;
constexpr int32_t kNotFound = 2;        // ERROR_FILE_NOT_FOUND: key or value missing
constexpr int32_t kAccessDenied = 5;    // ERROR_ACCESS_DENIED: key still has subkeys
constexpr int32_t kInvalidParam = 87;   // ERROR_INVALID_PARAMETER: bad hive or name
constexpr int32_t kNoMoreItems = 259;   // ERROR_NO_MORE_ITEMS: enumeration index past the end
constexpr int32_t kStoreFailed = 1009;  // ERROR_BADDB: the store could not be opened or written

struct Value {
  uint32_t type = 0;
  std::string data;  // raw bytes as stored (a DWORD is 4 bytes little-endian)
};

// Creates the key and its missing parents.
int32_t CreateKey(Hive hive, const std::string& path);
bool KeyExists(Hive hive, const std::string& path);
int32_t QueryValue(Hive hive, const std::string& path, const std::string& name, Value* out);
// Creates the key when missing; replaces an existing value of that name.
int32_t SetValue(Hive hive, const std::string& path, const std::string& name, uint32_t type,
                 const std::string& data);
int32_t DeleteValue(Hive hive, const std::string& path, const std::string& name);
// Deletes a key without subkeys; a key that still has subkeys is refused
// (kAccessDenied) as the NT registry does.
int32_t DeleteKey(Hive hive, const std::string& path);
int32_t EnumKey(Hive hive, const std::string& path, uint32_t index, std::string* name);
int32_t EnumValue(Hive hive, const std::string& path, uint32_t index, std::string* name);

// While one lives, this process's reads share one snapshot of the store
// instead of taking the file locks once per read: for walks over many keys
// and values (the port refresh reads a few hundred). A write by this process
// ends the snapshot first, so writes are never refused; the next read opens
// a new one. Batches nest. Keep them short: a snapshot does not see what
// other processes write meanwhile.
class ReadBatch {
 public:
  ReadBatch();
  ~ReadBatch();
  ReadBatch(const ReadBatch&) = delete;
  ReadBatch& operator=(const ReadBatch&) = delete;
};

// Makes this process's changes until Commit() one change of the store:
// other processes see all of them or none, and a process that dies before
// Commit() leaves none. Starting one waits for the write lock like any
// write (up to 10 s) and holds it until Commit() or destruction, so keep it
// short: prepare everything first, never wait for input inside one. Reads in
// between see the transaction's own changes. Destruction without Commit()
// undoes them. Transactions nest: an inner one commits into the outer one,
// and an inner one undone undoes only its own changes. Check status()
// before writing: when it failed to start, writes would go through one by
// one.
class WriteTransaction {
 public:
  WriteTransaction();
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // kSuccess once begun; kStoreFailed when the store cannot be opened, is
  // read-only or the write lock was not granted in time.
  int32_t status() const { return status_; }
  // kSuccess when the changes are in; otherwise they are undone.
  int32_t Commit();

 private:
  bool Current() const;
  int32_t status_ = kStoreFailed;
  int depth_ = 0;
  uint64_t serial_ = 0;
  bool done_ = false;
};

// Path of the store file (in the session's config folder).
std::string StorePath();
// Closes this process's connection; the next call reopens it (tests switch
// FERNLINK_HOME between cases).
void CloseStore();

}  // namespace platform::registry
