// The registry store on SQLite: the operations.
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
// two writers queue on the busy timeout instead of failing on a lock upgrade;
// inside a WriteTransaction it runs in a savepoint of that transaction.
// Opening the file (and refusing a damaged one) is registry_open.cpp.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_path.h"
#include "platform/registry_store.h"
#include "platform/session.h"

namespace platform::registry {

using store::Store;
using store::TheStore;

namespace store {
namespace {

// Runs a statement that yields no rows; true on success.
bool StepDone(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  return rc == SQLITE_DONE;
}

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

int64_t FindKeyId(Store& s, uint32_t hive, const std::string& lpath) {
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

int32_t EnsureKey(Store& s, uint32_t hive, const std::vector<std::string>& parts, int64_t* id) {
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

}  // namespace store

namespace {

using store::BindText;
using store::StepDone;

// Depth of nested ReadBatch objects in this process.
int& BatchDepth() {
  static int depth = 0;
  return depth;
}

// A ReadBatch's snapshot: one read transaction for many reads, so that each
// read does not take and drop the file locks on its own. Writes end it first;
// a WriteTransaction is a snapshot of its own.
void BeginSnapshotIfBatched(Store& s) {
  if (BatchDepth() == 0 || s.snapshot_open || s.transaction_depth > 0) return;
  s.snapshot_open = sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void EndSnapshot(Store& s) {
  if (!s.snapshot_open) return;
  s.snapshot_open = false;
  sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
}

// False (reported) when this process may not change the store.
bool MayWrite(Store& s) {
  if (!s.read_only) return true;
  store::Report(s, "cannot change the store " + StorePath() +
                       ": it is read-only (no write permission on the file or its folder); "
                       "give yourself write permission to change it");
  return false;
}

bool Exec(Store& s, const std::string& sql) {
  return sqlite3_exec(s.db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs `body` as one change: in BEGIN IMMEDIATE ... COMMIT, or inside an
// open WriteTransaction in a savepoint of it. A failed body is undone.
template <typename Body>
int32_t InWriteTransaction(Store& s, Body body) {
  if (!MayWrite(s)) return kStoreFailed;
  EndSnapshot(s);
  if (s.transaction_depth > 0) {
    if (!Exec(s, "SAVEPOINT one_change")) return kStoreFailed;
    const int32_t rc = body();
    if (rc != kSuccess) Exec(s, "ROLLBACK TO one_change");
    Exec(s, "RELEASE one_change");
    return rc;
  }
  if (!StepDone(s.stmts[store::kBegin])) return kStoreFailed;
  const int32_t rc = body();
  if (rc == kSuccess) {
    if (StepDone(s.stmts[store::kCommit])) return kSuccess;
    StepDone(s.stmts[store::kRollback]);
    return kStoreFailed;
  }
  StepDone(s.stmts[store::kRollback]);
  return rc;
}

bool ValidHive(Hive hive) { return hive == kCurrentUser || hive == kLocalMachine; }

// Common start of every call: a valid hive and path and an open store.
int32_t Prepare(Hive hive, const std::string& path, std::vector<std::string>* parts) {
  if (!ValidHive(hive)) return kInvalidParam;
  if (!SplitPathChecked(path, parts)) return kInvalidParam;
  if (!store::Open(TheStore())) return kStoreFailed;
  BeginSnapshotIfBatched(TheStore());
  return kSuccess;
}

// Row id of an existing key, or the error to return.
int32_t LookUp(Hive hive, const std::string& path, int64_t* id) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  *id = store::FindKeyId(TheStore(), hive, JoinFolded(parts));
  if (*id < 0) return kStoreFailed;
  return *id == 0 ? kNotFound : kSuccess;
}

int64_t DataVersion(Store& s) {
  sqlite3_stmt* st = s.stmts[store::kDataVersion];
  const int64_t version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_reset(st);
  return version;
}

// The name at `index` among the subkeys (sorted by folded name) or values
// (creation order) of `owner`. A walk upwards from 0 continues from where the
// last call stopped while the store is unchanged; any other index skips
// from the start.
int32_t NameAt(Store& s, bool subkeys, int64_t owner, uint32_t index, std::string* name) {
  store::EnumCursor& cursor = subkeys ? s.subkeys : s.values;
  const int64_t version = DataVersion(s);
  const int64_t changes = sqlite3_total_changes64(s.db);
  const bool follows = index > 0 && cursor.owner == owner && cursor.index + 1 == index &&
                       version >= 0 && cursor.data_version == version && cursor.changes == changes;
  sqlite3_stmt* st = nullptr;
  if (follows) {
    st = s.stmts[subkeys ? store::kChildAfter : store::kValueAfter];
    if (subkeys) {
      BindText(st, 2, cursor.after_name);
    } else {
      sqlite3_bind_int64(st, 2, cursor.after_id);
    }
  } else {
    st = s.stmts[subkeys ? store::kChildAt : store::kValueAt];
    sqlite3_bind_int64(st, 2, index);
  }
  sqlite3_bind_int64(st, 1, owner);
  const int rc = sqlite3_step(st);
  int32_t result = kStoreFailed;
  cursor = store::EnumCursor{};
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    *name = text != nullptr ? text : "";
    cursor.owner = owner;
    cursor.index = index;
    if (subkeys) {
      const auto* position = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      cursor.after_name = position != nullptr ? position : "";
    } else {
      cursor.after_id = sqlite3_column_int64(st, 1);
    }
    cursor.data_version = version;
    cursor.changes = changes;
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

WriteTransaction::WriteTransaction() {
  Store& s = TheStore();
  if (!store::Open(s)) return;
  if (!MayWrite(s)) return;
  EndSnapshot(s);
  const int depth = s.transaction_depth + 1;
  const bool begun = depth == 1 ? StepDone(s.stmts[store::kBegin])
                                : Exec(s, "SAVEPOINT transaction_" + std::to_string(depth));
  if (!begun) return;
  s.transaction_depth = depth;
  depth_ = depth;
  serial_ = s.serial;
  status_ = kSuccess;
}

bool WriteTransaction::Current() const {
  const Store& s = TheStore();
  return status_ == kSuccess && !done_ && s.db != nullptr && !s.inherited && s.serial == serial_ &&
         s.transaction_depth == depth_;
}

int32_t WriteTransaction::Commit() {
  if (status_ != kSuccess) return status_;
  if (!Current()) return kStoreFailed;
  Store& s = TheStore();
  done_ = true;
  --s.transaction_depth;
  if (depth_ > 1) {
    return Exec(s, "RELEASE transaction_" + std::to_string(depth_)) ? kSuccess : kStoreFailed;
  }
  if (StepDone(s.stmts[store::kCommit])) return kSuccess;
  StepDone(s.stmts[store::kRollback]);
  return kStoreFailed;
}

WriteTransaction::~WriteTransaction() {
  if (!Current()) return;
  Store& s = TheStore();
  --s.transaction_depth;
  if (depth_ > 1) {
    const std::string name = "transaction_" + std::to_string(depth_);
    Exec(s, "ROLLBACK TO " + name);
    Exec(s, "RELEASE " + name);
    return;
  }
  StepDone(s.stmts[store::kRollback]);
}

void CloseStore() { store::Close(TheStore()); }

int32_t CreateKey(Hive hive, const std::string& path) {
  std::vector<std::string> parts;
  const int32_t rc = Prepare(hive, path, &parts);
  if (rc != kSuccess) return rc;
  Store& s = TheStore();
  // Most calls find the key there already; that needs no write lock.
  const int64_t existing = store::FindKeyId(s, hive, JoinFolded(parts));
  if (existing != 0) return existing > 0 ? kSuccess : kStoreFailed;
  return InWriteTransaction(s, [&] {
    int64_t id = 0;
    return store::EnsureKey(s, hive, parts, &id);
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
  sqlite3_stmt* st = TheStore().stmts[store::kQueryValue];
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
    const int32_t made = store::EnsureKey(s, hive, parts, &key);
    return made != kSuccess ? made : store::SetValueIn(s, key, name, type, data);
  });
}

int32_t DeleteValue(Hive hive, const std::string& path, const std::string& name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  Store& s = TheStore();
  if (!MayWrite(s)) return kStoreFailed;
  EndSnapshot(s);
  sqlite3_stmt* st = s.stmts[store::kDeleteValue];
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
    const int64_t key = store::FindKeyId(s, hive, JoinFolded(parts));
    if (key < 0) return kStoreFailed;
    if (key == 0) return kNotFound;
    sqlite3_stmt* count = s.stmts[store::kChildCount];
    sqlite3_bind_int64(count, 1, key);
    const int step = sqlite3_step(count);
    const int64_t children = step == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_reset(count);
    if (children < 0) return kStoreFailed;
    if (children > 0) return kAccessDenied;
    sqlite3_bind_int64(s.stmts[store::kDeleteKeyValues], 1, key);
    sqlite3_bind_int64(s.stmts[store::kDeleteKeyRow], 1, key);
    return StepDone(s.stmts[store::kDeleteKeyValues]) && StepDone(s.stmts[store::kDeleteKeyRow])
               ? kSuccess
               : kStoreFailed;
  });
}

int32_t EnumKey(Hive hive, const std::string& path, uint32_t index, std::string* name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  return NameAt(TheStore(), true, key, index, name);
}

int32_t EnumValue(Hive hive, const std::string& path, uint32_t index, std::string* name) {
  int64_t key = 0;
  const int32_t rc = LookUp(hive, path, &key);
  if (rc != kSuccess) return rc;
  return NameAt(TheStore(), false, key, index, name);
}

}  // namespace platform::registry
