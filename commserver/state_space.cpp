/*
 * Checks whether the state folder's disk still has room for the registry store. It turns the free
 * byte count into either an error message or an empty string.
 */
#include "commserver/state_space.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/registry.h"
#include "platform/session.h"

namespace commx {

std::string NoRoomForState(uint64_t free_bytes, const std::string& store_path,
                           const std::string& folder) {
  if (free_bytes >= kMinStateFreeBytes) return "";
  return "no space left for the registry store " + store_path + ": the disk of " + folder +
         " is full (" + std::to_string(free_bytes / 1024) +
         " KiB free); free some space and start again";
}

std::string NoRoomForState() {
  const std::string folder = platform::ConfigDir();
  struct statvfs fs {};
  if (folder.empty() || statvfs(folder.c_str(), &fs) != 0) return "";
  // Root may use the blocks kept back for it; everybody else may not.
  const uint64_t blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  // Free bytes are free blocks times f_frsize, the unit statvfs counts blocks in. For example, 16
  // blocks of 4096 bytes give 65536, exactly kMinStateFreeBytes, which still counts as room.
  return NoRoomForState(blocks * fs.f_frsize, platform::registry::StorePath(), folder);
}

}  // namespace commx
