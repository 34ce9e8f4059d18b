// Checks a SQLite write-ahead log before the store is opened.
//
// SQLite reads a WAL up to its first frame that does not check out and
// silently drops everything after it; a WAL whose header is damaged is
// ignored whole. Either way committed changes vanish without an error. The
// check finds those cases so that the store can be reported as damaged
// instead of opened with the changes lost. Uncommitted frames at the end
// (a writer killed mid-transaction, or one still writing) and frames left
// over from an earlier round of the log are normal and pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform::registry {

enum class WalState {
  kUsable,       // no WAL, an empty one, or one SQLite reads whole
  kBadHeader,    // frames follow a header SQLite will not accept
  kLostCommits,  // committed frames of the current round follow a damaged frame
  kUnreadable,   // the file exists but cannot be read (permissions, I/O error)
};

struct WalReport {
  WalState state = WalState::kUsable;
  uint32_t good_frames = 0;  // frames SQLite will apply or has applied
  uint64_t damaged_at = 0;   // byte offset of the first damaged frame or the header
  std::string detail;        // what is wrong, for the message to the user
};

// Reads `length` bytes at `offset` into `out`; false when fewer are there.
using WalReader = std::function<bool(uint64_t offset, size_t length, unsigned char* out)>;

// Walks a WAL of `size` bytes through `read`. Pure apart from `read`.
WalReport CheckWal(uint64_t size, const WalReader& read);

// Checks the file `path` (the store's "-wal" file). A missing file is
// usable. A log that other processes are rewriting while it is read is read
// again (a few times) before it is judged.
WalReport CheckWalFile(const std::string& path);

}  // namespace platform::registry
