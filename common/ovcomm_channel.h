// The message mappings ("ovCommMain", "ovCommX_In"/"ovCommX_Out" + handle)
// opened the way every writer of the family must open them: several writers
// draw their positions from one shared cursor, so that none overwrites a text
// another has just posted, and offsets stay below 65536, so that every text
// reference in a message is valid.
#pragma once

#include <memory>
#include <string>

#include "common/mem_mapped_file.h"

namespace ovcomm {

// A channel object for the named mapping (created at the first write when no
// other process made it yet). Call CreateFile() to make sure it exists now.
std::unique_ptr<common::cMemMappedFile> OpenMessageChannel(const std::string& name);

}  // namespace ovcomm
