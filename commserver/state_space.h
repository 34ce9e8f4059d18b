// Room for the session's state: the registry store and the window table
// grow on the disk of the state folder, and on a full disk every change the
// server makes would be lost. Checked once at start, so that the server says
// so and ends instead of serving with a store it cannot write.
#pragma once

#include <cstdint>
#include <string>

namespace commx {

// Less free space than this on the state folder's disk counts as full: a
// few pages of the store's write-ahead log.
constexpr uint64_t kMinStateFreeBytes = 64 * 1024;

// What is wrong, or "" when there is room (or the disk cannot be asked:
// the store itself reports its failures then). `free_bytes` is what the
// disk has left for this user.
std::string NoRoomForState(uint64_t free_bytes, const std::string& store_path,
                           const std::string& folder);
// The same for this session's state folder and store.
std::string NoRoomForState();

}  // namespace commx
