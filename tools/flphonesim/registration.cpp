#include "tools/flphonesim/registration.h"

namespace phonesim {
namespace {

platform::hwkeys::Family FamilyFor(Kind kind) {
  switch (kind) {
    case Kind::kUsb:
      return {"usbser", 0};
    case Kind::kBluetooth:
      return {"bth", 0};
    // Infrared virtual ports are numbered from 1, the way the infrared
    // scans read them.
    case Kind::kIrda:
      return {"irda", 1};
    case Kind::kSerial:
      break;
  }
  return {"uart", 0};
}

}  // namespace

std::string DeviceNameFor(Kind kind, int index) {
  const platform::hwkeys::Family family = FamilyFor(kind);
  return platform::hwkeys::DeviceName(family, family.first + index);
}

bool RegisterPort(Kind kind, int wanted_com, const std::string& path, PortRegistration* out,
                  std::string* error) {
  return platform::RegisterPort(FamilyFor(kind), wanted_com, path, out, error);
}

}  // namespace phonesim
