// Inside the registry store: this process's connection, its prepared
// statements and the opening of the database file. Only the store's own
// files include this header.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::registry::store {

// Statements prepared once per connection.
enum Stmt {
  kFindKey,
  kInsertKey,
  kChildCount,
  kChildAt,
  kChildAfter,
  kDeleteKeyValues,
  kDeleteKeyRow,
  kUpsertValue,
  kDeleteValue,
  kValueAt,
  kValueAfter,
  kQueryValue,
  kDataVersion,
  kBegin,
  kCommit,
  kRollback,
  kStmtCount
};

// Where the last enumeration by index stopped, so that a walk 0, 1, 2, ...
// costs one index step per call instead of skipping every earlier row.
// Valid only while the store is unchanged (same data version, no change
// made by this connection since).
struct EnumCursor {
  int64_t owner = 0;  // key row whose subkeys or values were walked; 0: none
  uint32_t index = 0;
  std::string after_name;  // sort position of that row: folded name (subkeys)
  int64_t after_id = 0;    // or row id (values)
  int64_t data_version = -1;
  int64_t changes = -1;
};

struct Store {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmts[kStmtCount] = {};
  bool inherited = false;      // set in a child after fork(): the connection is the parent's
  std::string last_error;      // last message printed, so a failing store is reported once
  bool snapshot_open = false;  // a ReadBatch's read transaction is running
  bool read_only = false;      // no write permission on the file or its folder
  int transaction_depth = 0;   // WriteTransactions open on this connection
  uint64_t serial = 0;         // changes with every (re)opening of the connection
  EnumCursor subkeys;
  EnumCursor values;
};

// This process's store (one per process; a child after fork() opens its own).
Store& TheStore();

// Opens the connection when this process has none; false when the store is
// unusable (the reason went to stderr once).
bool Open(Store& s);

// Closes the connection (an inherited one is parked, not closed).
void Close(Store& s);

// One line on stderr, unless it repeats the last one.
void Report(Store& s, const std::string& message);

// Text for messages about a damaged store: how to get the registry back.
std::string RestoreHint();

// Row operations, inside the caller's transaction (registry_sqlite.cpp).
// Row id of a key by its folded path, 0 when missing, -1 on a store failure.
int64_t FindKeyId(Store& s, uint32_t hive, const std::string& lpath);
// Creates the missing keys along `parts`.
int32_t EnsureKey(Store& s, uint32_t hive, const std::vector<std::string>& parts, int64_t* id);
int32_t SetValueIn(Store& s, int64_t key, const std::string& name, uint32_t type,
                   const std::string& data);

}  // namespace platform::registry::store
