// The comm control's copy of the connection manager's phone table, kept up
// to date from the manager's device messages.
//
// The messages name no table index, so rows are matched by what they show:
// a row with a port (COMn, n > 0) by its port; a row without a port (a
// Bluetooth device not paired, a USB phone without driver) by its identity,
// and a record that now names a port takes over the portless row of the
// same identity. A record without port and identity is a free slot of the
// table and is not kept. Rows keep the order in which they first came, which
// right after an attach is the order of the manager's table.
//
// Pure logic: no windows, no clock.
#pragma once

#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"

namespace commctrl {

class KnownPhones {
 public:
  // A device record (1474 or 1475): the row is added or replaced. False when
  // the text is no device record or a free slot, and nothing changed.
  bool Known(const std::string& text);
  // A 1476: the five-field removal notice ("COMn|manufacturer|model|id|
  // flags") drops the row; a disconnect (the seven fields of the port's last
  // connect string) empties its manufacturer, model, identity and baud rate,
  // as the manager does, and keeps its port and flags. False when no row
  // matched.
  bool Gone(const std::string& text);
  void Clear() { rows_.clear(); }

  // Every row as a DeviceString.
  std::vector<std::string> Lines() const;
  // The lines joined by CR LF (the text of the comm control's PhoneList event).
  std::string Text() const;
  const std::vector<ovcomm::DeviceString>& rows() const { return rows_; }

 private:
  // The row the record stands for, or -1.
  int Find(int32_t port, const std::string& identity) const;

  std::vector<ovcomm::DeviceString> rows_;
};

// The port number of a DeviceString's first field ("COM5" -> 5); 0 for
// "COM0" or anything that is not a port name.
int32_t PortOfField(const std::string& field);
// The "|"-separated fields of a device text, as they stand.
std::vector<std::string> DeviceFields(const std::string& text);

}  // namespace commctrl
