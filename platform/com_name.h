// Port names: "COM" followed by the port number, the name under which every
// program of the family knows a serial port. The hardware keys hand the
// numbers out; the message protocol (ovcomm) carries them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Port numbers fit the 16 bits a request carries them in.
constexpr int32_t kMaxComNumber = 0xFFFF;

// "COM" + n in decimal ("COM5").
std::string ComName(int32_t number);

// How strictly ParseComName reads a name.
enum class ComNameRule {
  // "COM" (any case) and nothing but decimal digits, giving 1 to 65535.
  kExact,
  // "COM" (any case) and then the leading number of the rest, as the comm
  // server's command line is read: "COM3x" gives 3, "COM" or "COMx" 0.
  kLeadingNumber,
};

// The number of a port name; nullopt when the text is not one.
std::optional<int32_t> ParseComName(std::string_view text, ComNameRule rule = ComNameRule::kExact);

}  // namespace platform
