// The session's window table: one small file in the runtime folder, mapped
// by every process of the session, so that any process can resolve a window
// handle to its owner and read its title and liveness without asking the
// owner.
//
// Writers (create, destroy, title, visibility) serialise on flock(2) of the
// file, which the kernel drops when a writer dies. Readers take no lock: each
// entry carries a sequence counter (odd while a write is in progress), so a
// handle can be resolved on the message path without a system call.
//
// A handle is a positive 32-bit number drawn from a counter in the file that
// only grows; the entry of handle h lives in slot h % kSlotCount. A slot is
// reused only when its window was destroyed or its owner died, so a live
// window's handle is never given out again.
//
// The table lives in the runtime folder and ends with the login session, but
// handles outlive it in the registry (the manager's "hWndMain", a client's
// stored window). So the counter hands out handles in blocks of kHandleBlock
// reserved from a counter beside the registry store, which persists: a
// later session's windows never take the handles an earlier one wrote down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::wintable {

// Who owns a window: the process id and the process's start time (clock
// ticks since boot, from /proc/<pid>/stat), which tells a reused pid apart.
struct Owner {
  int32_t pid = 0;
  uint64_t start_time = 0;
  bool operator==(const Owner&) const = default;
};

struct WindowInfo {
  int32_t hwnd = 0;
  Owner owner;
  bool visible = false;
  uint64_t creation = 0;
  std::string title;
};

// This process as an owner (pid and start time).
const Owner& Self();
// Drops the mapping and the cached identity in a forked child (called from
// the fork handler of the window module).
void ForgetAfterFork();
// True when the process still runs and is the one that had `owner`'s pid.
bool IsAlive(const Owner& owner);

// Opens (creating when needed) the table of the current session. Cheap when
// already open for that session. False with errno set when the file cannot
// be created or mapped.
bool Open();
// Unmaps the table (session change, after fork in a child that execs).
void Close();

// Adds a window owned by this process; returns its handle or 0 (errno).
int32_t Add(const std::string& title, bool visible);
// Removes a window of this process; false when it is not ours or unknown.
bool Remove(int32_t hwnd);
bool SetTitle(int32_t hwnd, const std::string& title);
bool SetVisible(int32_t hwnd, bool visible);

// Resolves a handle without locking and without checking liveness: the
// owner of a live entry, or false when no entry holds the handle.
bool LookupOwner(int32_t hwnd, Owner* owner);
// Reads an entry, liveness checked (a window of a dead process is gone).
bool Read(int32_t hwnd, WindowInfo* info);
// Every live window, in creation order.
std::vector<WindowInfo> List();

// Longest title kept, in bytes of UTF-8 (longer titles are cut at a
// character boundary).
constexpr size_t kMaxTitle = 255;
constexpr uint32_t kSlotCount = 4096;
// Handles reserved for a table at a time.
constexpr int32_t kHandleBlock = 0x10000;

}  // namespace platform::wintable
