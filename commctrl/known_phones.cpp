/*
 * Keeps a vector of parsed device records that mirrors the manager's table. Known and Gone both
 * locate their row through Find, which matches by port first and falls back to the identity of a
 * portless row; Known adds or overwrites a row, while Gone drops it or empties it. Lines and Text
 * render the rows back as device strings. PortOfField and DeviceFields are free helpers that Gone
 * uses on texts too short to parse as full records.
 */
#include "commctrl/known_phones.h"

#include "platform/com_name.h"

namespace commctrl {

namespace {
// Gone tells a removal notice from a disconnect only by these field counts.
constexpr size_t kRemovalNoticeFields = 5;
constexpr size_t kDeviceFields = 7;
}  // namespace

// Any first field that is not a port name counts as port 0, so the row is treated as portless.
int32_t PortOfField(const std::string& field) { return platform::ParseComName(field).value_or(0); }

// Splits on every bar with no trimming: "a||b" gives {"a","","b"}, and an empty text gives one
// empty field.
std::vector<std::string> DeviceFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find('|', start);
    fields.push_back(
        text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return fields;
}

// A port match wins regardless of identity; only when no row has that port is a portless row with
// the same identity taken. This is how a record on COM7 replaces the COM0 row of the same
// identity. A portless record with an empty identity finds nothing.
int KnownPhones::Find(int32_t port, const std::string& identity) const {
  if (port > 0) {
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (PortOfField(rows_[i].port) == port) return static_cast<int>(i);
    }
  }
  if (identity.empty()) return -1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (PortOfField(rows_[i].port) == 0 && rows_[i].identity == identity) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

bool KnownPhones::Known(const std::string& text) {
  const std::optional<ovcomm::DeviceString> d = ovcomm::ParseDeviceString(text);
  if (!d) return false;
  const int32_t port = PortOfField(d->port);
  // Neither port nor identity: a free slot, which is not stored.
  if (port == 0 && d->identity.empty()) return false;
  const int row = Find(port, d->identity);
  if (row < 0) {
    rows_.push_back(*d);
  } else {
    rows_[static_cast<size_t>(row)] = *d;
  }
  return true;
}

bool KnownPhones::Gone(const std::string& text) {
  const std::vector<std::string> fields = DeviceFields(text);
  // Any other count, such as the two fields of "COM5|x", is not a notice.
  if (fields.size() != kRemovalNoticeFields && fields.size() != kDeviceFields) return false;
  const int32_t port = PortOfField(fields[0]);
  // Field 3 is the identity; the size check above ensures it exists.
  const int row = Find(port, fields[3]);
  if (row < 0) return false;
  const auto it = rows_.begin() + row;
  if (fields.size() == kRemovalNoticeFields) {
    rows_.erase(it);
    return true;
  }
  // A disconnect keeps port, flags and the last field, so a seven-field row on COM5 with flags 4
  // and last field 3 becomes "COM5||||4|0|3".
  it->manufacturer.clear();
  it->model.clear();
  it->identity.clear();
  it->baudrate = 0;
  return true;
}

std::vector<std::string> KnownPhones::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(rows_.size());
  for (const ovcomm::DeviceString& d : rows_) lines.push_back(ovcomm::FormatDeviceString(d));
  return lines;
}

std::string KnownPhones::Text() const {
  std::string text;
  for (const std::string& line : Lines()) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  return text;
}

}  // namespace commctrl
