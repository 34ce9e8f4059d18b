/*
 * Writes and reads the pending-port list, ";"-joined pairs of port then link type. Appending to ""
 * gives "5;4", then appending 7 and 8 gives "5;4;7;8". Parsing walks the items two at a time and
 * skips single items whose number is 0.
 */
#include "conman/pending_ports.h"

#include <cstdlib>

#include "common/lists.h"

namespace conman {
namespace {

int32_t LeadingNumber(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

void AppendPendingPort(std::string& list, int32_t port, int32_t link_type) {
  if (!list.empty()) list += ";";
  list += std::to_string(port) + ";" + std::to_string(link_type);
}

std::vector<PendingPort> ParsePendingPorts(const std::string& list) {
  std::vector<PendingPort> ports;
  const std::vector<std::string> items = common::SplitQuoted(list, ";");
  for (size_t i = 0; i < items.size();) {
    const int32_t port = LeadingNumber(items[i]);
    // A 0 item moves on by one item, so the next item is tried as a port.
    if (port == 0) {
      ++i;
      continue;
    }
    const int32_t link_type = i + 1 < items.size() ? LeadingNumber(items[i + 1]) : 0;
    ports.push_back(PendingPort{port, static_cast<uint32_t>(link_type)});
    i += 2;
  }
  return ports;
}

}  // namespace conman
