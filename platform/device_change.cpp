#include "platform/device_change.h"

namespace platform {
namespace {

constexpr uint32_t kTypeShift = 24;
constexpr uint32_t kTypeMask = 0x7F;         // bits 24-30
constexpr uint32_t kComMask = 0xFFFF;        // bits 0-15 of a port's record
constexpr uint32_t kPayloadMask = 0xFFFFFF;  // bits 0-23

bool KnownType(uint32_t type) {
  return type == static_cast<uint32_t>(DeviceType::kOem) ||
         type == static_cast<uint32_t>(DeviceType::kVolume) ||
         type == static_cast<uint32_t>(DeviceType::kPort);
}

}  // namespace

LPARAM PackPortBroadcast(int32_t com) {
  if (com < 1 || com > static_cast<int32_t>(kComMask)) return 0;
  return static_cast<LPARAM>((static_cast<uint32_t>(DeviceType::kPort) << kTypeShift) |
                             static_cast<uint32_t>(com));
}

LPARAM PackBroadcast(DeviceType type) {
  // An OEM record packs to 0, which reads as no record: nothing here sends one.
  return static_cast<LPARAM>(static_cast<uint32_t>(type) << kTypeShift);
}

std::optional<DeviceBroadcast> ReadDeviceBroadcast(LPARAM lparam) {
  const auto bits = static_cast<uint32_t>(lparam);
  if (bits == 0 || (bits & 0x80000000u) != 0) return std::nullopt;
  const uint32_t type = (bits >> kTypeShift) & kTypeMask;
  if (!KnownType(type)) return std::nullopt;
  DeviceBroadcast record;
  record.device_type = static_cast<DeviceType>(type);
  if (record.device_type == DeviceType::kPort) {
    // Bits 16-23 are never set by a packer: such a value is no record.
    if ((bits & kPayloadMask & ~kComMask) != 0) return std::nullopt;
    const uint32_t com = bits & kComMask;
    if (com == 0) return std::nullopt;
    record.name = "COM" + std::to_string(com);
  } else if ((bits & kPayloadMask) != 0) {
    return std::nullopt;
  }
  return record;
}

int BroadcastDeviceChange(DeviceEvent event, LPARAM lparam) {
  int posted = 0;
  for (const TopWindow& w : EnumTopWindows()) {
    if (PostMessage(w.hwnd, WM_DEVICECHANGE, static_cast<WPARAM>(event), lparam)) ++posted;
  }
  return posted;
}

}  // namespace platform
