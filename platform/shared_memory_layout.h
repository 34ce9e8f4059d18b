// The bytes of a shared-memory object on disk, for the implementation and its
// tests only (programs use shared_memory.h).
//
// An object is a file in the object directory: a header page, then the data
// area that users map and address from offset 0. The header holds
//   - the fixed part: magic, version, the data area's size;
//   - the owner area: a few bytes the object's owner keeps beside the data
//     (the message channel keeps its shared write cursor there);
//   - the user table: one slot per process that has the object open, with
//     the process id, its start time (clock ticks since boot, from
//     /proc/<pid>/stat, which tells a reused pid apart) and how many handles
//     the process holds.
// The user table is read and written only under flock(2) of the object's
// file, which the kernel drops when its holder dies; the owner area is
// changed with atomic operations on the mapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::shm::layout {

constexpr uint32_t kMagic = 0x6d734c46;  // "FLsm" little-endian
constexpr uint32_t kVersion = 1;
// One page, so that the data area starts page-aligned.
constexpr size_t kHeaderSize = 4096;

struct Fixed {
  uint32_t magic;
  uint32_t version;
  uint64_t data_size;  // bytes of the data area
  uint32_t header_size;
  uint32_t slot_count;
};

constexpr size_t kOwnerAreaOffset = 64;
constexpr size_t kOwnerAreaSize = 64;

struct Slot {
  int32_t pid;  // 0: free
  uint32_t handles;
  uint64_t start_time;
};

constexpr size_t kSlotsOffset = kOwnerAreaOffset + kOwnerAreaSize;
constexpr size_t kSlotCount = (kHeaderSize - kSlotsOffset) / sizeof(Slot);

static_assert(sizeof(Fixed) <= kOwnerAreaOffset);
static_assert(sizeof(Slot) == 16);
static_assert(kSlotsOffset + kSlotCount * sizeof(Slot) <= kHeaderSize);

// Marks the name of an object being made: "<session prefix>%new-<pid>-<start
// time>-<n>". Encoded names never hold '%' followed by a letter other than
// A-F, so the two kinds of names cannot meet.
constexpr const char* kNewObjectMark = "%new-";

}  // namespace platform::shm::layout
