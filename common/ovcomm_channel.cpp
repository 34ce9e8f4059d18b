/*
 * Opens writer objects for the message mappings with the family's shared size, shared cursor and
 * write limit, and removes mappings that only ended processes still held, logging how many went.
 */
#include "common/ovcomm_channel.h"

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "platform/shared_memory.h"

namespace ovcomm {

std::unique_ptr<common::cMemMappedFile> OpenMessageChannel(const std::string& name) {
  auto channel = std::make_unique<common::cMemMappedFile>();
  channel->FileMapName = name;
  channel->filesize = static_cast<int32_t>(kChannelSize);
  channel->SetSharedCursor(true);
  // 0x10000 keeps every write offset inside the 16 bits of a text reference.
  channel->SetWriteLimit(static_cast<int32_t>(kChannelWriteLimit));
  return channel;
}

int SweepAbandonedChannels() {
  const int removed = platform::shm::SweepAbandoned();
  // Logs only when something was actually removed.
  if (removed > 0) {
    common::DebugOut("shared memory: removed " + std::to_string(removed) +
                     " mappings left by programs that ended");
  }
  return removed;
}

}  // namespace ovcomm
