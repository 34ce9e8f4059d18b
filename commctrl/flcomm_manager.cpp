/*
 * Gives the subcommands that work through the connection manager their shared steps: options for
 * the comm control, an attach that reports its failure, and a connect that retries, along with
 * turning the manager's device texts into JSON. A subcommand builds its CommControl from
 * ManagerClientOptions and attaches with AttachToManager. When it needs a phone, it then selects
 * one and calls ConnectLooking, which runs the event loop between tries. JsonString and DeviceJson
 * keep no state and serve the --json outputs.
 */
#include "commctrl/flcomm_manager.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commctrl/known_phones.h"
#include "platform/event_loop.h"

namespace flcomm {

namespace {
constexpr int64_t kAnswerMs = 5000;
constexpr int64_t kManagerStartMs = 15000;
// The pause between Connect tries. A 15000 ms look makes at most about 30 tries, and fewer when
// each Connect takes time itself.
constexpr int64_t kLookStepMs = 500;

// The manager's table holds the phone `id` without a port (a Bluetooth
// phone not paired yet).
bool KnownWithoutPort(const commctrl::CommControl& control, const std::string& id) {
  // An empty id (a port was chosen) never matches, so a port selection retries until its deadline.
  if (id.empty()) return false;
  for (const ovcomm::DeviceString& row : control.phones().rows()) {
    if (row.identity == id && commctrl::PortOfField(row.port) == 0) return true;
  }
  return false;
}

// The leading number of a numeric field (0 when none), as JSON.
std::string JsonNumber(const std::string& field) {
  // strtoll skips leading spaces and stops at the first non-digit, giving 0 when no digit leads: "
  // 12ab" gives "12" and "" gives "0".
  return std::to_string(std::strtoll(field.c_str(), nullptr, 10));
}
}  // namespace

commctrl::CommControlOptions ManagerClientOptions(const char* command) {
  commctrl::CommControlOptions o;
  o.client_name = std::string("flcomm ") + command;
  o.answer_ms = kAnswerMs;
  o.manager_start_ms = kManagerStartMs;
  return o;
}

bool AttachToManager(const char* command, commctrl::CommControl* control) {
  const commctrl::CommResult r = control->StartClient();
  if (r == commctrl::CommResult::kOk) return true;
  std::fprintf(stderr, "flcomm %s: %s\n", command, control->last_error().c_str());
  return false;
}

commctrl::CommResult ConnectLooking(const char* command, const std::string& what,
                                    const std::string& id, int64_t look_ms,
                                    commctrl::CommControl* control,
                                    const volatile std::sig_atomic_t* stop) {
  // The deadline is fixed before the first try, so time spent inside Connect counts against
  // look_ms. At least one Connect is made even when look_ms is 0.
  const int64_t until = platform::TickCount() + look_ms;
  bool said_looking = false;
  for (;;) {
    const commctrl::CommResult r = control->Connect();
    // Only a failure that is not one of these four cases is tried again.
    if (r == commctrl::CommResult::kOk || platform::TickCount() >= until ||
        (stop != nullptr && *stop != 0) ||
        (r == commctrl::CommResult::kNotFound && KnownWithoutPort(*control, id))) {
      return r;
    }
    // Only kNotFound prints the notice, and only once; other failures are retried silently.
    if (r == commctrl::CommResult::kNotFound && !said_looking) {
      std::fprintf(stderr,
                   "flcomm %s: %s is not known to the connection manager yet; "
                   "waiting up to %lld s for it to be found\n",
                   command, what.c_str(), static_cast<long long>(look_ms / 1000));
      said_looking = true;
    }
    // PumpFor keeps messages being handled during the pause instead of blocking.
    platform::PumpFor(kLookStepMs);
  }
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string DeviceJson(const std::string& device) {
  std::vector<std::string> f = commctrl::DeviceFields(device);
  // Pads a short text to five fields, so missing fields come out as "" and flags as 0. A six-field
  // text stays at six.
  f.resize(std::max<size_t>(f.size(), 5));
  std::string out = "{\"port\":" + JsonString(f[0]) + ",\"manufacturer\":" + JsonString(f[1]) +
                    ",\"model\":" + JsonString(f[2]) + ",\"id\":" + JsonString(f[3]) +
                    ",\"flags\":" + JsonNumber(f[4]);
  // Only seven or more fields add baudrate and phone_type. A six-field text gets neither, and
  // fields past the seventh are dropped.
  if (f.size() >= 7) {
    out += ",\"baudrate\":" + JsonNumber(f[5]) + ",\"phone_type\":" + JsonNumber(f[6]);
  }
  return out + "}";
}

}  // namespace flcomm
