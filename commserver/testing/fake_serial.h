// A scripted phone behind the serial calls, for the comm server's unit tests
// on the virtual clock: it answers only at its rates, from a table of
// replies, after an optional delay.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commserver/serial_link.h"
#include "platform/event_loop.h"

namespace commx::testing {

struct FakePhone {
  std::set<int> rates;                         // rates at which it answers
  std::map<std::string, std::string> replies;  // command with CR -> reply bytes
  int open_error = 0;                          // result of every open
  int write_result = 0;
  int reply_delay_ms = 0;
  // Replies that come this long after their command (command with CR ->
  // ms), each on its own schedule, instead of after reply_delay_ms.
  std::map<std::string, int> late_ms;
  // Echoes each command at once (its reply then holds no echo).
  bool echo_at_once = false;
  // A device that never stops: a line every this many ms while the port is
  // open at one of its rates (0 = none).
  int stream_every_ms = 0;
  std::string stream_line = "+CIEV: 1,1\r\n";
  // The stream stops this long after the open (0 = never).
  int stream_for_ms = 0;
  // Most bytes one read delivers, as a driver's buffer would (0 = all).
  size_t read_chunk = 0;
};

// A Sony Ericsson K800i with the usual identification answers.
inline FakePhone K800i(std::set<int> rates) {
  FakePhone p;
  p.rates = std::move(rates);
  p.replies["AT\r"] = "AT\r\r\nOK\r\n";
  p.replies["AT+CGSN\r"] = "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n";
  p.replies["AT+CGMI\r"] = "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n";
  p.replies["AT+GMM\r"] = "AT+GMM\r\r\nK800i\r\n\r\nOK\r\n";
  return p;
}

class FakeSerial : public SerialLink {
 public:
  struct Write {
    int64_t at;  // tick count
    int baud;
    std::string text;
  };
  struct Port {
    bool open = false;
    int baud = 0;
    std::string pending;
    int64_t ready_at = 0;
    std::vector<Write> writes;
    std::vector<int> opened_at_rates;
    int closes = 0;
    int64_t last_stream = 0;
    int64_t opened_at = 0;
    std::vector<std::pair<int64_t, std::string>> later;  // due tick, bytes
  };

  std::map<int, FakePhone> phones;
  std::map<int, Port> ports;
  // Runs inside every write, after it was recorded: what a handler nested in
  // the transfer's pumps would do meanwhile.
  std::function<void(int port, const std::string& text)> on_write;

  int Open(int port, const std::string&, const std::string& settings, bool, bool) override {
    const FakePhone& phone = phones[port];
    if (phone.open_error != 0) return phone.open_error;
    Port& p = ports[port];
    const size_t at = settings.find("baud=");
    p.baud = at == std::string::npos ? 0 : std::atoi(settings.c_str() + at + 5);
    p.open = true;
    p.opened_at = platform::TickCount();
    p.pending.clear();
    p.opened_at_rates.push_back(p.baud);
    return 0;
  }
  int Close(int port, bool) override {
    ports[port].open = false;
    ++ports[port].closes;
    return 0;
  }
  int Read(int port, std::string* text) override {
    Port& p = ports[port];
    const FakePhone& phone = phones[port];
    text->clear();
    const int64_t now = platform::TickCount();
    const bool streaming = phone.stream_for_ms == 0 || now - p.opened_at < phone.stream_for_ms;
    if (p.open && streaming && phone.stream_every_ms > 0 && phone.rates.count(p.baud) != 0 &&
        now - p.last_stream >= phone.stream_every_ms) {
      p.last_stream = now;
      p.pending += phone.stream_line;
      p.ready_at = std::min(p.ready_at, now);
    }
    while (!p.later.empty() && p.later.front().first <= now) {
      if (p.pending.empty()) p.ready_at = now;
      p.pending += p.later.front().second;
      p.later.erase(p.later.begin());
    }
    if (!p.open || p.pending.empty() || now < p.ready_at) return 0;
    const size_t n =
        phone.read_chunk == 0 ? p.pending.size() : std::min(phone.read_chunk, p.pending.size());
    *text = p.pending.substr(0, n);
    p.pending.erase(0, n);
    return static_cast<int>(text->size());
  }
  int Write(int port, const std::string& text) override {
    Port& p = ports[port];
    const FakePhone& phone = phones[port];
    p.writes.push_back({platform::TickCount(), p.baud, text});
    if (on_write) on_write(port, text);
    if (phone.write_result != 0) return phone.write_result;
    if (!p.open || phone.rates.count(p.baud) == 0) return 0;
    auto it = phone.replies.find(text);
    if (it == phone.replies.end()) return 0;
    if (phone.echo_at_once) {
      if (p.pending.empty()) p.ready_at = platform::TickCount();
      p.pending += text;
    }
    const auto late = phone.late_ms.find(text);
    if (late != phone.late_ms.end() || !p.later.empty()) {
      // Answers keep their order, as a phone's do.
      const int64_t own = platform::TickCount() +
                          (late != phone.late_ms.end() ? late->second : phone.reply_delay_ms);
      p.later.emplace_back(p.later.empty() ? own : std::max(own, p.later.back().first), it->second);
      return 0;
    }
    p.pending += it->second;
    p.ready_at = platform::TickCount() + phone.reply_delay_ms;
    return 0;
  }
  int SetLine(int, int, bool) override { return 0; }
  int GetMask(int, uint32_t* mask) override {
    *mask = 0;
    return 1;
  }
  int SetMask(int, uint32_t) override { return 1; }
  void WaitForData(int, int ms) override { platform::Sleep(ms); }
};

}  // namespace commx::testing
