/*
 * Turns the search helper's item text into link flags, a port, a name and an address, and splits
 * the helper's "|"-joined list into items. ParseHelperItem peels an item from the outside in: a
 * leading "-", then "(", then everything after the first "<" as the port, then the first "[...]"
 * as the address, leaving the rest as the name. The local helpers treat only ASCII spaces, letters
 * and digits specially. No state is kept, and every input yields an item.
 */
#include "conman/bt_helper_items.h"

#include <climits>

#include "conman/phone_entry.h"

namespace conman {

namespace {

// Only spaces are trimmed, not tabs; text made only of spaces gives "".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Only ASCII a-z is raised, which is enough for "com12" to become "COM12" before WithoutCom.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The number the text begins with (after blanks); what follows is ignored.
// Out of range, negative or none: 0 (no port).
int32_t PortNumber(const std::string& text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so value never leaves int64. "99999999999" passes INT32_MAX at its
    // tenth digit and gives 0. "-3" has no leading digit and also gives 0.
    if (value > INT32_MAX) return 0;
  }
  return digits ? static_cast<int32_t>(value) : 0;
}

// Every "COM" is removed, not only the first: "COMCOM7)" becomes "7)", which reads as 7.
std::string WithoutCom(std::string text) {
  for (size_t at = text.find("COM"); at != std::string::npos; at = text.find("COM")) {
    text.erase(at, 3);
  }
  return text;
}

}  // namespace

HelperItem ParseHelperItem(const std::string& text) {
  HelperItem item;
  std::string rest = text;
  item.flags = kLinkBluetooth;
  // Only one "-" at the very start counts: "--(x" keeps "-(x" as the name, because the "(" is then
  // not first.
  if (!rest.empty() && rest[0] == '-') {
    rest.erase(0, 1);
    item.flags = kLinkBluetooth | kLinkInRangeOnly;
  }
  if (!rest.empty() && rest[0] == '(') {
    rest.erase(0, 1);
    item.flags |= kLinkNotPaired;
    // One ")" is dropped only after an opening "(", so "()" leaves an empty name.
    if (!rest.empty() && rest.back() == ')') rest.pop_back();
  }
  // The port is cut off first, at the first "<", so brackets after it are not read as the address.
  // For "a [b] [c] <COM3 <COM4", the port text "COM3 <COM4" becomes "3 <4", which reads as 3.
  const size_t lt = rest.find('<');
  if (lt != std::string::npos) {
    item.port = PortNumber(WithoutCom(Upper(rest.substr(lt + 1))));
    rest = Trim(rest.substr(0, lt));
  }
  const size_t open = rest.find('[');
  // "]" is searched for only after the "[", so "a ] b [c" has no address and keeps its whole text
  // as the name.
  const size_t close = open == std::string::npos ? open : rest.find(']', open + 1);
  if (close != std::string::npos) {
    item.address = rest.substr(open + 1, close - open - 1);
    // The name is trimmed only when an address or a port was cut off; otherwise its spaces stay as
    // given.
    rest = Trim(rest.substr(0, open));
  }
  item.name = rest;
  // No port means not paired even without "(", so "-K800i" gets in-range and not-paired.
  if (item.port == 0) item.flags |= kLinkNotPaired;
  return item;
}

// n bars give n+1 items, empty ones included; "" gives one empty item.
std::vector<std::string> SplitHelperList(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  for (;;) {
    const size_t bar = list.find('|', start);
    items.push_back(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return items;
}

}  // namespace conman
