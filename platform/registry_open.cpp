// Opening the registry store: finding, creating or refusing the file.
//
// A store that is missing is created; one that exists is used as it is or
// refused, never replaced: an empty file, or a write-ahead log that holds
// changes SQLite would silently drop, is reported as damaged (with how to
// restore it) rather than taken as a new, empty registry. A new store is
// built under a temporary name and linked into place whole, so no process
// ever sees a half-made one. A store without write permission (file or
// folder) is opened for reading; changes are refused with a message.
// Nothing here changes the mode of a folder or file that already exists.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/registry_store.h"
#include "platform/registry_wal.h"
#include "platform/session.h"

namespace platform::registry::store {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  hive INTEGER NOT NULL,
  parent INTEGER NOT NULL,
  lpath TEXT NOT NULL,
  name TEXT NOT NULL,
  lname TEXT NOT NULL,
  UNIQUE(hive, lpath));
CREATE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, lname);
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY,
  key INTEGER NOT NULL,
  name TEXT NOT NULL,
  lname TEXT NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, lname));
CREATE INDEX IF NOT EXISTS vals_by_key ON vals(key);
)sql";

// vals_by_key holds (key, id): values of a key come out in creation order
// straight from the index, and "the next after id N" is one index step.
const char* const kSql[kStmtCount] = {
    "SELECT id FROM keys WHERE hive=?1 AND lpath=?2",
    "INSERT INTO keys(hive, parent, lpath, name, lname) VALUES(?1, ?2, ?3, ?4, ?5)",
    "SELECT count(*) FROM keys WHERE parent=?1",
    "SELECT name, lname FROM keys WHERE parent=?1 ORDER BY lname LIMIT 1 OFFSET ?2",
    "SELECT name, lname FROM keys WHERE parent=?1 AND lname>?2 ORDER BY lname LIMIT 1",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    ("INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data"),
    "DELETE FROM vals WHERE key=?1 AND lname=?2",
    "SELECT name, id FROM vals INDEXED BY vals_by_key WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2",
    "SELECT name, id FROM vals INDEXED BY vals_by_key WHERE key=?1 AND id>?2 ORDER BY id LIMIT 1",
    ("SELECT v.type, v.data FROM keys k JOIN vals v ON v.key=k.id "
     "WHERE k.hive=?1 AND k.lpath=?2 AND v.lname=?3"),
    "PRAGMA data_version",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

void MarkInherited() {
  Store& s = TheStore();
  s.inherited = s.db != nullptr;
}

// Connections inherited through fork() must not be used or closed by the
// child (closing could disturb the parent's locks); they are parked here so
// that leak checkers still see them as reachable.
std::vector<sqlite3*>& Inherited() {
  static std::vector<sqlite3*> list;
  return list;
}

uint64_t NextSerial() {
  static uint64_t serial = 0;
  return ++serial;
}

void Finalize(Store& s) {
  for (auto& st : s.stmts) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  sqlite3_close_v2(s.db);
  s.db = nullptr;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool PrepareAll(Store& s) {
  for (int i = 0; i < kStmtCount; ++i) {
    if (s.stmts[i] != nullptr) continue;
    if (sqlite3_prepare_v3(s.db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &s.stmts[i], nullptr) !=
        SQLITE_OK) {
      return false;
    }
  }
  return true;
}

// Fresh stores get the hive roots and the machine's version keys.
bool Seed(Store& s) {
  for (uint32_t hive : {kCurrentUser, kLocalMachine}) {
    if (FindKeyId(s, hive, "") > 0) continue;
    sqlite3_stmt* st = s.stmts[kInsertKey];
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, hive);
    sqlite3_bind_int64(st, 2, 0);
    sqlite3_bind_text(st, 3, "", 0, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, "", 0, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "", 0, SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return false;
  }
  for (const auto& v : os_version::InitialValues()) {
    int64_t key = 0;
    if (EnsureKey(s, kLocalMachine, SplitPath(v.path), &key) != kSuccess) return false;
    if (SetValueIn(s, key, v.name, kString, v.data) != kSuccess) return false;
  }
  return true;
}

int ReadUserVersion(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    version = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  return version;
}

// Gives a store its schema; returns the SQLite result of the step that failed.
int CreateSchema(Store& s) {
  if (!Exec(s.db, "BEGIN IMMEDIATE")) return sqlite3_errcode(s.db);
  const int version = ReadUserVersion(s.db);
  bool ok = version >= 0;
  if (ok && version < kSchemaVersion) {
    ok = Exec(s.db, kSchema) && PrepareAll(s) && Seed(s) &&
         Exec(s.db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  if (!ok) {
    const int rc = sqlite3_errcode(s.db);
    Exec(s.db, "ROLLBACK");
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  return Exec(s.db, "COMMIT") ? SQLITE_OK : sqlite3_errcode(s.db);
}

// Switches to WAL and checks the schema. Processes opening the store at the
// same moment may be told "locked" without SQLite waiting on its busy
// handler (it will not wait where waiting could deadlock), so the set-up is
// retried until the busy time-out.
int SetUp(Store& s) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (int attempt = 0;; ++attempt) {
    int rc = SQLITE_OK;
    if (!Exec(s.db, "PRAGMA journal_mode=WAL") || !Exec(s.db, "PRAGMA synchronous=NORMAL")) {
      rc = sqlite3_errcode(s.db);
    } else if (ReadUserVersion(s.db) != kSchemaVersion) {
      // Only a store left half-made needs the write lock here; a complete
      // one opens while another process holds a long transaction.
      rc = CreateSchema(s);
    }
    if (rc == SQLITE_OK) return rc;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return rc;
    usleep(static_cast<useconds_t>(1000 + (getpid() + attempt) % 8 * 1000));
  }
}

bool Connect(Store& s, const std::string& name, int flags) {
  const int rc = sqlite3_open_v2(name.c_str(), &s.db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (s.db != nullptr) {
    sqlite3_busy_timeout(s.db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(s.db, 1);
  }
  return rc == SQLITE_OK;
}

std::string ErrorOf(const Store& s) {
  return s.db != nullptr ? sqlite3_errmsg(s.db) : "out of memory";
}

// A result that means the file's content is broken, not that it is busy or
// out of reach.
bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

bool HasWritePermission(const std::string& dir, const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
         faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The folder must exist, be a folder and be ours. Only a missing one is
// made (0700); an existing one keeps the mode its owner gave it.
bool UsableFolder(Store& s, const std::string& dir) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (EnsurePrivateDir(dir)) return true;
    Report(s, "cannot create the folder " + dir + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Report(s, "cannot use the folder " + dir + ": " + std::strerror(ENOTDIR));
    return false;
  }
  if (st.st_uid != getuid()) {
    Report(s, "cannot use the folder " + dir + ": it belongs to another user (uid " +
                  std::to_string(st.st_uid) + "); set FERNLINK_HOME to a folder of your own");
    return false;
  }
  return true;
}

// Builds a complete new store beside `path` and links it into place unless
// another process got there first (then that one is used). False, reported,
// when no store could be put in place.
bool CreateStore(Store& s, const std::string& dir, const std::string& path) {
  std::string temp = dir + "/.registry.db.new-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // 0600 whatever the umask
  if (fd < 0) {
    Report(s, "cannot create the store " + path + ": " + std::strerror(errno));
    return false;
  }
  close(fd);
  Store fresh;
  std::string why;
  int rc = SQLITE_OK;
  if (!Connect(fresh, temp, SQLITE_OPEN_READWRITE)) {
    why = ErrorOf(fresh);
  } else if ((rc = SetUp(fresh)) != SQLITE_OK) {
    why = sqlite3_errstr(rc);
  }
  Finalize(fresh);  // checkpoints the log into the file and removes it
  bool ok = why.empty();
  if (ok && link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    // File systems without hard links: a rename that never replaces.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0 &&
        errno != EEXIST) {
      ok = false;
      why = std::strerror(errno);
    }
  }
  for (const char* suffix : {"", "-wal", "-shm"}) unlink((temp + suffix).c_str());
  if (!ok) Report(s, "cannot create the store " + path + ": " + why);
  return ok;
}

// "file:" URI of a path, for opening with URI parameters.
std::string FileUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      uri += buf;
    } else {
      uri += c;
    }
  }
  return uri;
}

bool OpenReadWrite(Store& s, const std::string& path, std::string* why, bool* damaged) {
  if (!Connect(s, path, SQLITE_OPEN_READWRITE)) {
    *why = ErrorOf(s);
    return false;
  }
  const int rc = SetUp(s);
  if (rc == SQLITE_OK && PrepareAll(s)) return true;
  *why = rc != SQLITE_OK ? sqlite3_errstr(rc) : ErrorOf(s);
  *damaged = IsDamage(rc);
  return false;
}

// Without write permission SQLite cannot make the log's index file; a store
// whose log is empty is then read as a plain file (it cannot change while
// nobody may write it). One whose log holds changes needs its index.
bool OpenReadOnly(Store& s, const std::string& path, std::string* why, bool* damaged) {
  struct stat wal {};
  const bool wal_in_use = stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  const bool ok = wal_in_use ? Connect(s, path, SQLITE_OPEN_READONLY)
                             : Connect(s, FileUri(path) + "?immutable=1",
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  const int version = ok ? ReadUserVersion(s.db) : -1;
  if (version < 0) {
    *why = ErrorOf(s);
    *damaged = s.db != nullptr && IsDamage(sqlite3_errcode(s.db));
    if (wal_in_use) {
      *why += "; its write-ahead log " + path +
              "-wal holds changes that need write permission to be read";
    }
    return false;
  }
  if (version != kSchemaVersion) {
    *why = "it holds no registry (schema " + std::to_string(version) + ")";
    return false;
  }
  s.read_only = true;
  return PrepareAll(s);
}

// Checks the file before SQLite sees it; false (reported) when damaged.
bool IntactFile(Store& s, const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    Report(s, "cannot open the store " + path + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    Report(s, "cannot open the store " + path + ": it is not a plain file");
    return false;
  }
  if (st.st_size == 0) {
    Report(s, "the store " + path + " is damaged: the file is empty (cut to 0 bytes); " +
                  RestoreHint());
    return false;
  }
  const WalReport wal = CheckWalFile(path + "-wal");
  if (wal.state != WalState::kUsable) {
    Report(s, "the store " + path + " is damaged: its write-ahead log " + path +
                  "-wal holds changes that cannot be applied (" + wal.detail + "); " +
                  RestoreHint());
    return false;
  }
  return true;
}

}  // namespace

Store& TheStore() {
  static Store store;
  // Checking getpid() on every call would cost a system call per read.
  static const bool hooked = pthread_atfork(nullptr, nullptr, MarkInherited) == 0;
  (void)hooked;
  return store;
}

void Report(Store& s, const std::string& message) {
  if (message == s.last_error) return;
  s.last_error = message;
  std::fprintf(stderr, "fernlink registry: %s\n", message.c_str());
}

std::string RestoreHint() {
  return "to restore it, move it aside together with its -wal and -shm files, run again to "
         "start an empty registry, and flreg import your last export";
}

void Close(Store& s) {
  if (s.db != nullptr && s.inherited) {
    Inherited().push_back(s.db);
  } else {
    Finalize(s);
  }
  s = Store{};
}

bool Open(Store& s) {
  if (s.db != nullptr && !s.inherited) return true;
  if (s.db != nullptr) {  // inherited through fork()
    Inherited().push_back(s.db);
    const std::string last_error = s.last_error;
    s = Store{};
    s.last_error = last_error;
  }
  const std::string dir = ConfigDir();
  if (dir.empty()) {  // the session refused the folder
    Report(s, SessionError());
    return false;
  }
  const std::string path = StorePath();
  if (!UsableFolder(s, dir)) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT && !CreateStore(s, dir, path)) return false;
  if (!IntactFile(s, path)) return false;
  std::string why;
  bool damaged = false;
  const bool ok = HasWritePermission(dir, path) ? OpenReadWrite(s, path, &why, &damaged)
                                                : OpenReadOnly(s, path, &why, &damaged);
  if (!ok) {
    Report(s, "cannot open the store " + path + ": " + why +
                  (damaged ? "; " + RestoreHint() : std::string()));
    Finalize(s);
    s.read_only = false;
    return false;
  }
  s.inherited = false;
  s.serial = NextSerial();
  s.last_error.clear();
  return true;
}

}  // namespace platform::registry::store
