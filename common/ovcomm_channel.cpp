#include "common/ovcomm_channel.h"

#include "common/ovcomm_protocol.h"

namespace ovcomm {

std::unique_ptr<common::cMemMappedFile> OpenMessageChannel(const std::string& name) {
  auto channel = std::make_unique<common::cMemMappedFile>();
  channel->FileMapName = name;
  channel->filesize = static_cast<int32_t>(kChannelSize);
  channel->SetSharedCursor(true);
  channel->SetWriteLimit(static_cast<int32_t>(kChannelWriteLimit));
  return channel;
}

}  // namespace ovcomm
