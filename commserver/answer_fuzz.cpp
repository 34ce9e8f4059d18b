// Fuzzes the parsers of what phones and peers send: GetAnswer over any
// command and answer, the final-result test, and the device string.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"
#include "commserver/get_answer.h"
#include "commserver/identify.h"
#include "commserver/receive_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is the command, the rest the answer.
  const size_t split = input.find('\n');
  const std::string command = split == std::string::npos ? input : input.substr(0, split);
  const std::string answer = split == std::string::npos ? "" : input.substr(split + 1);
  const std::string payload = commx::GetAnswer(command, answer);
  if (payload.size() > answer.size() + 1) __builtin_trap();
  commx::AnswerHasFinalResult(answer);
  commx::NamesAModem(payload);
  auto d = ovcomm::ParseDeviceString(input);
  if (d && ovcomm::FormatDeviceString(*d).empty()) __builtin_trap();
  return 0;
}
