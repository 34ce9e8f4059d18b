// A PhoneLink that records every call in order and answers AT commands from
// a script, for the keypad's tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "keytap/phone_link.h"

namespace keytap {

class FakePhoneLink : public PhoneLink {
 public:
  // The timers' calls are counted, not logged: they come at any pump.
  int32_t StartClient() override {
    ++starts;
    return start_result;
  }
  void StopClient() override { Log("StopClient", 0); }
  void ShowConnections() override { Log("ShowConnections", 0); }
  void RefreshPhones() override { ++refreshes; }
  int32_t SelectPort(int32_t port) override {
    return Log("SelectPort " + std::to_string(port), select_result);
  }
  int32_t SelectPort(const std::string& id) override {
    return Log("SelectPort " + id, select_result);
  }
  void SetTimeout(int32_t ms) override { Log("SetTimeout " + std::to_string(ms), 0); }
  void SetCloseAfter(int32_t s) override { Log("SetCloseAfter " + std::to_string(s), 0); }
  int32_t Connect() override {
    if (on_connect) on_connect();
    int32_t r = connect_result;
    if (!connect_results.empty()) {
      r = connect_results.front();
      connect_results.pop_front();
    }
    return Log("Connect", r);
  }
  int32_t SendAndReceive(const std::string& command, std::string* answer) override {
    calls.push_back(command);
    sent.push_back(command);
    if (on_send) on_send(command);
    std::deque<std::string>& script = answers[command];
    if (!script.empty()) {
      *answer = script.front();
      if (script.size() > 1) script.pop_front();
    } else {
      *answer = "\r\nOK\r\n";
    }
    std::deque<int32_t>& results = send_results[command];
    if (results.empty()) return 0;
    const int32_t r = results.front();
    results.pop_front();
    return r;
  }
  void Disconnect(bool at_once) override { Log(at_once ? "Disconnect 1" : "Disconnect", 0); }
  int32_t PairPhone(const std::string& address) override { return Log("PairPhone " + address, 0); }

  // Every call, AT commands as their text.
  std::vector<std::string> calls;
  // Only the AT commands.
  std::vector<std::string> sent;
  // Answers per command; the last one repeats. Default "OK".
  std::map<std::string, std::deque<std::string>> answers;
  // Results per command, used once each; default 0.
  std::map<std::string, std::deque<int32_t>> send_results;
  int starts = 0;
  int refreshes = 0;
  int32_t start_result = 0;
  int32_t select_result = 0;
  int32_t connect_result = 0;
  std::deque<int32_t> connect_results;
  std::function<void()> on_connect;
  std::function<void(const std::string&)> on_send;

 private:
  int32_t Log(const std::string& call, int32_t result) {
    calls.push_back(call);
    return result;
  }
};

}  // namespace keytap
