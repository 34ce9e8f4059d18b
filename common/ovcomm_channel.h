// The message mappings ("ovCommMain", "ovCommX_In"/"ovCommX_Out" + handle)
// opened the way every writer of the family must open them: several writers
// draw their positions from one shared cursor, so that none overwrites a text
// another has just posted, and offsets stay below 65536, so that every text
// reference in a message is valid.
#pragma once

#include <memory>
#include <string>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"

namespace ovcomm {

// A channel object for the named mapping (created at the first write when no
// other process made it yet). Call CreateFile() to make sure it exists now.
std::unique_ptr<common::cMemMappedFile> OpenMessageChannel(const std::string& name);

// Removes the session's mappings that only dead processes had open (a
// server or client that was killed keeps its mappings otherwise), so that
// crashes do not pile up objects. Every program of the family that uses the
// message channels calls it once at start. Returns how many were removed.
int SweepAbandonedChannels();

// Reads the text that a message's text reference points at out of the named
// mapping (as bytes or UTF-16 characters): 0, or MemRead's error, which also
// refuses a reference that runs past the end of the mapping.
template <typename Text>
int32_t ReadTextRef(const std::string& mapping, int32_t lparam, Text* text) {
  const TextRef ref = UnpackTextRef(lparam);
  common::cMemMappedFile channel;
  channel.FileMapName = mapping;
  return channel.MemRead(static_cast<int32_t>(ref.offset), static_cast<int32_t>(ref.length), *text);
}

}  // namespace ovcomm
