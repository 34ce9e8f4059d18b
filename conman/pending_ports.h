// The pending-port list: ports waiting to be probed by TimerCheck, kept as
// text (the timer's Tag). Items are separated by ";", a port number
// followed by its link-type flags. Pure text functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace conman {

struct PendingPort {
  int32_t port = 0;
  uint32_t link_type = 0;

  bool operator==(const PendingPort&) const = default;
};

// Appends a port and its link type, joined to earlier content with ";".
void AppendPendingPort(std::string& list, int32_t port, int32_t link_type);

// The ports of a list, first to last. An item whose numeric value is 0 (or
// that is no number) is skipped alone; any other item is a port and the item
// after it its link type (0 when the list ends there).
std::vector<PendingPort> ParsePendingPorts(const std::string& list);

}  // namespace conman
