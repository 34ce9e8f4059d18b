/*
 * Pure helpers for the manager's USB handling: deciding from a driverless device's description
 * whether it is a phone, testing and rendering a semicolon-separated ignore list, writing and
 * reading a device's last-seen date, and building the driver installer's argument text. Dates are
 * handled as local calendar days: LocalDate turns an instant into the local date, FormatLastSeen
 * writes it, and DaysSinceLastSeen parses it back with ParseDate and subtracts, so a date written
 * by one is read by the other. None of the routines keeps state between calls.
 */
#include "conman/usb_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "common/phone_subs.h"

namespace conman {
namespace {

// Each byte reaches std::tolower as an unsigned char, so bytes above 127 are not passed as
// negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Expects text already lower-cased and words written in lower case; a plain substring search, so a
// word may match inside a longer word.
bool ContainsAny(const std::string& lower_text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return lower_text.find(w) != std::string::npos; });
}

// The calendar date in the local time zone, kept as a day count so that two such dates subtract to
// whole days whatever the time of day.
std::chrono::sys_days LocalDate(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::chrono::sys_days{std::chrono::year{tm.tm_year + 1900} /
                               std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
                               std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::optional<std::chrono::sys_days> ParseDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // Exactly three fields with nothing after them is the written form; a trailing character fills a
  // fourth field and, like a failed match, sends the text to the locale parse.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) {
    // A date someone wrote in the locale's own format.
    std::tm tm{};
    const char* end = strptime(text.c_str(), "%x", &tm);
    // Any text left after the locale's date rejects the whole string.
    if (end == nullptr || *end != '\0') return std::nullopt;
    y = tm.tm_year + 1900;
    m = tm.tm_mon + 1;
    d = tm.tm_mday;
  }
  const std::chrono::year_month_day date{std::chrono::year{y},
                                         std::chrono::month{static_cast<unsigned>(m)},
                                         std::chrono::day{static_cast<unsigned>(d)}};
  // Rejects out-of-range fields such as month 13, or day 31 in a 30-day month.
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days{date};
}

}  // namespace

bool IsDriverlessPhoneDescription(const std::string& description) {
  if (description.empty()) return false;
  const std::string lower = Lower(description);
  // Exclusion words win: a description naming a maker and also one of these words is not a phone.
  if (ContainsAny(lower, {"usb rom", "ethernet", "management", "bulk"})) return false;
  return ContainsAny(lower, {"nokia", "motorola", "sony", "siemens", "lg", "samsung", "gigaset"});
}

bool IgnoreListHas(const std::string& ignored_ports, const std::string& item) {
  // Wrapping both in separators makes the match whole-item: in "ab;c" the item "b" is not found,
  // while "c" matches ";c;".
  return (";" + ignored_ports + ";").find(";" + item + ";") != std::string::npos;
}

std::string IgnoreText(const std::string& ignored_ports) {
  std::string text;
  size_t start = 0;
  // The <= bound gives the text after the last separator its turn; empty items from doubled or
  // trailing separators are skipped. Example: "COM3;;My Port" gives COM3 "My Port".
  while (start <= ignored_ports.size()) {
    size_t end = ignored_ports.find(';', start);
    if (end == std::string::npos) end = ignored_ports.size();
    const std::string item = ignored_ports.substr(start, end - start);
    if (!item.empty()) {
      if (!text.empty()) text += ' ';
      text += item.find(' ') != std::string::npos ? "\"" + item + "\"" : item;
    }
    // After the last item, end is size(), so start passes the bound and the loop ends.
    start = end + 1;
  }
  return text;
}

std::string FormatLastSeen(std::chrono::system_clock::time_point when) {
  const std::chrono::year_month_day date{LocalDate(when)};
  // Room for the ten characters of the date and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<int32_t> DaysSinceLastSeen(const std::string& text,
                                         std::chrono::system_clock::time_point now) {
  const std::optional<std::chrono::sys_days> seen = ParseDate(text);
  if (!seen) return std::nullopt;
  // Negative when the stored date lies after today's local date.
  return static_cast<int32_t>((LocalDate(now) - *seen).count());
}

std::string InstallerArguments(int32_t phone_type, const std::string& file) {
  // The numbers used for a phone type not listed below.
  const char* numbers = "2 -1 0 0 ";
  switch (phone_type) {
    case common::kPhoneSonyEricsson:
      numbers = "125 -1 2 0 ";
      break;
    case common::kPhoneNokia:
      numbers = "2 0 0 0 ";
      break;
    case common::kPhoneSamsung:
      numbers = "130 -1 3 0 ";
      break;
    case common::kPhoneMotorola:
      numbers = "3 1 1 0 ";
      break;
    case common::kPhoneGigaset:
      numbers = "160 -1 6 0 ";
      break;
    default:
      break;
  }
  return numbers + file;
}

}  // namespace conman
