// The registry store on SQLite.
//
// One database file holds both hives. Keys form a tree of rows (parent id,
// the name as first written, its folded form); each hive has a root row with
// the empty path. Values belong to a key row and keep their row id for life,
// so ordering by row id gives creation order and an update in place keeps a
// replaced value where it was.
//
// The database runs in WAL mode with synchronous=NORMAL: a process killed
// mid-write loses at most its unfinished transaction, and readers never wait
// for writers. Every multi-statement change runs in BEGIN IMMEDIATE so that
// two writers queue on the busy timeout instead of failing on a lock upgrade.
#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/session.h"

namespace platform::registry {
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

// Statements prepared once per connection.
enum Stmt {
  kFindKey,
  kInsertKey,
  kChildCount,
  kChildAt,
  kDeleteKeyValues,
  kDeleteKeyRow,
  kUpsertValue,
  kDeleteValue,
  kValueAt,
  kQueryValue,
  kBegin,
  kCommit,
  kRollback,
  kStmtCount
};

const char* const kSql[kStmtCount] = {
    "SELECT id FROM keys WHERE hive=?1 AND lpath=?2",
    "INSERT INTO keys(hive, parent, lpath, name, lname) VALUES(?1, ?2, ?3, ?4, ?5)",
    "SELECT count(*) FROM keys WHERE parent=?1",
    "SELECT name FROM keys WHERE parent=?1 ORDER BY lname LIMIT 1 OFFSET ?2",
    "DELETE FROM vals WHERE key=?1",
    "DELETE FROM keys WHERE id=?1",
    ("INSERT INTO vals(key, name, lname, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, lname) DO UPDATE SET type=excluded.type, data=excluded.data"),
    "DELETE FROM vals WHERE key=?1 AND lname=?2",
    "SELECT name FROM vals WHERE key=?1 ORDER BY id LIMIT 1 OFFSET ?2",
    ("SELECT v.type, v.data FROM keys k JOIN vals v ON v.key=k.id "
     "WHERE k.hive=?1 AND k.lpath=?2 AND v.lname=?3"),
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

struct Store {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmts[kStmtCount] = {};
  bool inherited = false;      // set in a child after fork(): the connection is the parent's
  std::string last_error;      // last message printed, so a failing store is reported once
  bool snapshot_open = false;  // a ReadBatch's read transaction is running
};

// Depth of nested ReadBatch objects in this process.
int& BatchDepth() {
  static int depth = 0;
  return depth;
}

void MarkInherited();

Store& TheStore() {
  static Store store;
  // Checking getpid() on every call would cost a system call per read.
  static const bool hooked = pthread_atfork(nullptr, nullptr, MarkInherited) == 0;
  (void)hooked;
  return store;
}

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

void Report(Store& s, const std::string& message) {
  if (message == s.last_error) return;
  s.last_error = message;
  std::fprintf(stderr, "fernlink registry: %s\n", message.c_str());
}

void Finalize(Store& s) {
  for (auto& st : s.stmts) {
    sqlite3_finalize(st);
    st = nullptr;
  }
  sqlite3_close_v2(s.db);
  s.db = nullptr;
}

// Creates the file 0600 before SQLite sees it: SQLite gives the -wal and
// -shm files the mode of the database file.
bool PreparePrivateFile(const std::string& path, std::string* why) {
  const mode_t old_mask = umask(077);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  umask(old_mask);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  if (ok && (st.st_mode & 0777) != 0600) ok = fchmod(fd, 0600) == 0;
  if (!ok) *why = std::strerror(errno);
  close(fd);
  return ok;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t FindKeyId(Store& s, Hive hive, const std::string& lpath);
int32_t SetValueIn(Store& s, int64_t key, const std::string& name, uint32_t type,
                   const std::string& data);
int32_t EnsureKey(Store& s, Hive hive, const std::vector<std::string>& parts, int64_t* id);

// Fresh stores get the hive roots and the machine's version keys.
bool Seed(Store& s) {
  for (Hive hive : {kCurrentUser, kLocalMachine}) {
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

// Gives a store its schema; returns the SQLite result of the step that failed.
int CreateSchema(Store& s) {
  if (!Exec(s.db, "BEGIN IMMEDIATE")) return sqlite3_errcode(s.db);
  sqlite3_stmt* st = nullptr;
  int version = -1;
  if (sqlite3_prepare_v2(s.db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    version = sqlite3_column_int(st, 0);
  }
  sqlite3_finalize(st);
  bool ok = version >= 0;
  if (ok && version < kSchemaVersion) {
    ok = Exec(s.db, kSchema);
    for (int i = 0; ok && i < kStmtCount; ++i) {
      ok = sqlite3_prepare_v3(s.db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &s.stmts[i], nullptr) ==
           SQLITE_OK;
    }
    ok = ok && Seed(s) &&
         Exec(s.db, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  if (!ok) {
    const int rc = sqlite3_errcode(s.db);
    Exec(s.db, "ROLLBACK");
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
  }
  return Exec(s.db, "COMMIT") ? SQLITE_OK : sqlite3_errcode(s.db);
}

// The first process to open a new store switches it to WAL and writes the
// schema. Processes opening it at the same moment may be told "locked"
// without SQLite waiting on its busy handler (it will not wait where waiting
// could deadlock), so the set-up is retried until the busy time-out.
bool SetUp(Store& s) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (int attempt = 0;; ++attempt) {
    int rc = SQLITE_OK;
    if (!Exec(s.db, "PRAGMA journal_mode=WAL") || !Exec(s.db, "PRAGMA synchronous=NORMAL")) {
      rc = sqlite3_errcode(s.db);
    } else {
      rc = CreateSchema(s);
    }
    if (rc == SQLITE_OK) return true;
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return false;
    usleep(static_cast<useconds_t>(1000 + (getpid() + attempt) % 8 * 1000));
  }
}

// Opens the connection when this process has none; false when the store is
// unusable (the reason went to stderr).
bool Open(Store& s) {
  if (s.db != nullptr && !s.inherited) return true;
  if (s.db != nullptr) {  // inherited through fork()
    Inherited().push_back(s.db);
    s = Store{};
  }
  const std::string dir = ConfigDir();
  const std::string path = StorePath();
  std::string why;
  if (dir.empty()) {  // the session refused the folder
    Report(s, SessionError());
    return false;
  }
  if (!EnsurePrivateDir(dir)) {
    Report(s, "cannot create the folder " + dir + ": " + std::strerror(errno));
    return false;
  }
  if (!PreparePrivateFile(path, &why)) {
    Report(s, "cannot open the store " + path + ": " + why);
    return false;
  }
  const int rc =
      sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  bool ok = rc == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(s.db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(s.db, 1);
    ok = SetUp(s);
    for (int i = 0; ok && i < kStmtCount; ++i) {
      if (s.stmts[i] != nullptr) continue;
      ok = sqlite3_prepare_v3(s.db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &s.stmts[i], nullptr) ==
           SQLITE_OK;
    }
  }
  if (!ok) {
    why = s.db != nullptr ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc);
    Report(s, "cannot open the store " + path + ": " + why +
                  " (move the file aside to start with an empty registry)");
    Finalize(s);
    return false;
  }
  s.inherited = false;
  s.last_error.clear();
  return true;
}

// Runs a statement that yields no rows; true on success.
bool StepDone(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Row id of a key, 0 when missing, -1 on a store failure.
int64_t FindKeyId(Store& s, Hive hive, const std::string& lpath) {
  sqlite3_stmt* st = s.stmts[kFindKey];
  sqlite3_bind_int64(st, 1, hive);
  BindText(st, 2, lpath);
  const int rc = sqlite3_step(st);
  int64_t id = 0;
  if (rc == SQLITE_ROW) {
    id = sqlite3_column_int64(st, 0);
  } else if (rc != SQLITE_DONE) {
    id = -1;
  }
  sqlite3_reset(st);
  return id;
}

// Creates the missing keys along `parts` (inside the caller's transaction).
int32_t EnsureKey(Store& s, Hive hive, const std::vector<std::string>& parts, int64_t* id) {
  const int64_t existing = FindKeyId(s, hive, JoinFolded(parts));
  if (existing < 0) return kStoreFailed;
  if (existing > 0) {
    *id = existing;
    return kSuccess;
  }
  int64_t parent = FindKeyId(s, hive, "");
  if (parent <= 0) return kStoreFailed;
  std::string lpath;
  for (const std::string& part : parts) {
    const std::string lname = FoldCase(part);
    lpath += lpath.empty() ? lname : "\\" + lname;
    int64_t found = FindKeyId(s, hive, lpath);
    if (found < 0) return kStoreFailed;
    if (found == 0) {
      sqlite3_stmt* st = s.stmts[kInsertKey];
      sqlite3_bind_int64(st, 1, hive);
      sqlite3_bind_int64(st, 2, parent);
      BindText(st, 3, lpath);
      BindText(st, 4, part);
      BindText(st, 5, lname);
      if (!StepDone(st)) return kStoreFailed;
      found = sqlite3_last_insert_rowid(s.db);
    }
    parent = found;
  }
  *id = parent;
  return kSuccess;
}

int32_t SetValueIn(Store& s, int64_t key, const std::string& name, uint32_t type,
                   const std::string& data) {
  sqlite3_stmt* st = s.stmts[kUpsertValue];
  sqlite3_bind_int64(st, 1, key);
  BindText(st, 2, name);
  BindText(st, 3, FoldCase(name));
  sqlite3_bind_int64(st, 4, type);
  sqlite3_bind_blob(st, 5, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  return StepDone(st) ? kSuccess : kStoreFailed;
}

// A ReadBatch's snapshot: one read transaction for many reads, so that each
// read does not take and drop the file locks on its own. Writes end it first.
void BeginSnapshotIfBatched(Store& s) {
  if (BatchDepth() == 0 || s.snapshot_open) return;
  s.snapshot_open = sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void EndSnapshot(Store& s) {
  if (!s.snapshot_open) return;
  s.snapshot_open = false;
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; a failed body rolls back.
template <typename Body>
int32_t InWriteTransaction(Store& s, Body body) {
  EndSnapshot(s);
  if (!StepDone(s.stmts[kBegin])) return kStoreFailed;
  const int32_t rc = body();
  if (rc == kSuccess) {
    if (StepDone(s.stmts[kCommit])) return kSuccess;
    StepDone(s.stmts[kRollback]);
    return kStoreFailed;
  }
  StepDone(s.stmts[kRollback]);
  return rc;
}

bool ValidHive(Hive hive) { return hive == kCurrentUser || hive == kLocalMachine; }

// Common start of every call: a valid hive and path and an open store.
int32_t Prepare(Hive hive, const std::string& path, std::vector<std::string>* parts) {
  if (!ValidHive(hive)) return kInvalidParam;
  if (!SplitPathChecked(path, parts)) return kInvalidParam;
  if (!Open(TheStore())) return kStoreFailed;
  BeginSnapshotIfBatched(TheStore());
  return kSuccess;
}

// Row id of an existing key, or the error to return.
int32_t LookUp(Hive hive, const std::string& path, int64_t* id) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  *id = FindKeyId(TheStore(), hive, JoinFolded(parts));
  if (*id < 0) return kStoreFailed;
  return *id == 0 ? kNotFound : kSuccess;
}

int32_t NameAt(sqlite3_stmt* st, int64_t owner, uint32_t index, std::string* name) {
  sqlite3_bind_int64(st, 1, owner);
  sqlite3_bind_int64(st, 2, index);
  const int rc = sqlite3_step(st);
  int32_t result = kStoreFailed;
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    *name = text != nullptr ? text : "";
    result = kSuccess;
  } else if (rc == SQLITE_DONE) {
    result = kNoMoreItems;
  }
  sqlite3_reset(st);
  return result;
}

}  // namespace

std::string StorePath() { return ConfigDir() + "/registry.db"; }

ReadBatch::ReadBatch() { ++BatchDepth(); }

ReadBatch::~ReadBatch() {
  if (--BatchDepth() == 0) {
    Store& s = TheStore();
    if (s.db != nullptr && !s.inherited) EndSnapshot(s);
  }
}

void CloseStore() {
  Store& s = TheStore();
  if (s.db != nullptr && s.inherited) {
    Inherited().push_back(s.db);
    s = Store{};
    return;
  }
  Finalize(s);
  s = Store{};
}

int32_t CreateKey(Hive hive, const std::string& path) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  Store& s = TheStore();
  // Most calls find the key there already; that needs no write lock.
  const int64_t existing = FindKeyId(s, hive, JoinFolded(parts));
  if (existing != 0) return existing > 0 ? kSuccess : kStoreFailed;
  return InWriteTransaction(s, [&] {
    int64_t id = 0;
    return EnsureKey(s, hive, parts, &id);
  });
}

bool KeyExists(Hive hive, const std::string& path) {
  int64_t id = 0;
  return LookUp(hive, path, &id) == kSuccess;
}

int32_t QueryValue(Hive hive, const std::string& path, const std::string& name, Value* out) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  // One statement, so a read costs one read transaction.
  sqlite3_stmt* st = TheStore().stmts[kQueryValue];
  sqlite3_bind_int64(st, 1, hive);
  BindText(st, 2, JoinFolded(parts));
  BindText(st, 3, FoldCase(name));
  const int step = sqlite3_step(st);
  int32_t result = kStoreFailed;
  if (step == SQLITE_ROW) {
    out->type = static_cast<uint32_t>(sqlite3_column_int64(st, 0));
    const void* blob = sqlite3_column_blob(st, 1);
    const int size = sqlite3_column_bytes(st, 1);
    out->data.assign(static_cast<const char*>(blob), blob != nullptr ? size : 0);
    result = kSuccess;
  } else if (step == SQLITE_DONE) {
    result = kNotFound;  // the key or the value is missing
  }
  sqlite3_reset(st);
  return result;
}

int32_t SetValue(Hive hive, const std::string& path, const std::string& name, uint32_t type,
                 const std::string& data) {
  std::vector<std::string> parts;
  int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  if (!ValidValueName(name)) return kInvalidParam;
  Store& s = TheStore();
  return InWriteTransaction(s, [&] {
    int64_t key = 0;
    const int32_t made = EnsureKey(s, hive, parts, &key);
    return made != kSuccess ? made : SetValueIn(s, key, name, type, data);
  });
}

int32_t DeleteValue(Hive hive, const std::string& path, const std::string& name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  Store& s = TheStore();
  EndSnapshot(s);
  sqlite3_stmt* st = s.stmts[kDeleteValue];
  sqlite3_bind_int64(st, 1, key);
  BindText(st, 2, FoldCase(name));
  if (!StepDone(st)) return kStoreFailed;
  return sqlite3_changes(s.db) > 0 ? kSuccess : kNotFound;
}

int32_t DeleteKey(Hive hive, const std::string& path) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  if (parts.empty()) return kAccessDenied;  // a hive root cannot go
  Store& s = TheStore();
  return InWriteTransaction(s, [&]() -> int32_t {
    const int64_t key = FindKeyId(s, hive, JoinFolded(parts));
    if (key < 0) return kStoreFailed;
    if (key == 0) return kNotFound;
    sqlite3_stmt* count = s.stmts[kChildCount];
    sqlite3_bind_int64(count, 1, key);
    const int step = sqlite3_step(count);
    const int64_t children = step == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_reset(count);
    if (children < 0) return kStoreFailed;
    if (children > 0) return kAccessDenied;
    sqlite3_bind_int64(s.stmts[kDeleteKeyValues], 1, key);
    sqlite3_bind_int64(s.stmts[kDeleteKeyRow], 1, key);
    return StepDone(s.stmts[kDeleteKeyValues]) && StepDone(s.stmts[kDeleteKeyRow]) ? kSuccess
                                                                                   : kStoreFailed;
  });
}

int32_t EnumKey(Hive hive, const std::string& path, uint32_t index, std::string* name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  return NameAt(TheStore().stmts[kChildAt], key, index, name);
}

int32_t EnumValue(Hive hive, const std::string& path, uint32_t index, std::string* name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  return NameAt(TheStore().stmts[kValueAt], key, index, name);
}

}  // namespace platform::registry
