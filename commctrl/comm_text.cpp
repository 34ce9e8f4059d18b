#include "commctrl/comm_text.h"

#include <cstdlib>

#include "commctrl/message_inbox.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "platform/unicode.h"

namespace commctrl {

std::u16string CommandFromBytes(std::string_view bytes) { return platform::BytesToUtf16(bytes); }

std::string BytesFromAnswer(std::u16string_view answer) {
  std::string out;
  out.reserve(answer.size());
  for (const char16_t c : answer) {
    if (c <= 0xFF) {
      out += static_cast<char>(c);
    } else {
      platform::AppendUtf8(c, &out);
    }
  }
  return out;
}

std::string AnswerLines(std::string_view answer) {
  std::string out, line;
  for (const char c : answer) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) out += line + "\n";
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

std::string WithCarriageReturn(std::string_view command) {
  std::string out(command);
  if (out.empty() || out.back() != '\r') out += '\r';
  return out;
}

std::optional<int32_t> ParsePortName(std::string_view text) {
  if (const auto n = ovcomm::ParseComName(text)) return n;
  return ovcomm::ParseComName("COM" + std::string(text));
}

std::optional<int64_t> ParseSeconds(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !(v > 0) || v > 86400) return std::nullopt;
  return static_cast<int64_t>(v * 1000);
}

std::string OpenResultText(int32_t result, const std::string& port_name) {
  switch (result) {
    case ovcomm::kOk:
      return port_name + " is open";
    case ovcomm::kErrNothing:
      return "no device answered \"AT\" on " + port_name +
             " at any baud rate; check that the phone is switched on, connected and unlocked";
    case ovcomm::kErrOpenFailed:
      return port_name + " could not be opened: the device is missing or another program holds it";
    case ovcomm::kErrBusy:
      return port_name + " is busy (a check or another request is running)";
    case ovcomm::kErrNoPort:
      return port_name + " is not a usable port number";
    case ovcomm::kErrSettings:
      return port_name + " refused the serial settings";
    case ovcomm::kErrTimeout:
      return "the comm server did not answer the open request for " + port_name + " in time";
    case kErrServerEnded:
      return std::string(kServerEndedText) + " while opening " + port_name;
    case kErrPeerWindowClosed:
      return std::string(kPortWindowClosedText) + " while opening " + port_name;
    default:
      return port_name + " could not be opened (result " + std::to_string(result) + ")";
  }
}

std::string TransferResultText(int32_t result) {
  switch (result) {
    case ovcomm::kOk:
      return "no answer from the phone within the receive time-out";
    case ovcomm::kErrNothing:
      return "the command could not be written to the port";
    case ovcomm::kErrBusy:
      return "the port is busy";
    case ovcomm::kErrNotOpen:
      return "the port is not open";
    case ovcomm::kErrTimeout:
      return "no answer from the comm server in time";
    case kErrServerEnded:
      return kServerEndedText;
    case kErrPeerWindowClosed:
      return kPortWindowClosedText;
    default:
      return "failed with result " + std::to_string(result);
  }
}

}  // namespace commctrl
