/*
 * Wraps a connectivity provider that is created afresh through the factory for each query, and
 * turns what it reports into entries of the phone table. InitNo2 is the one creation path: when
 * the factory yields nothing, it launches the registration programs through the injected starter,
 * calls RegigsterConnApi and logs a warning at a limited rate. GetPCSuiteVersion caches the
 * provider's version in version_, and NokiaConnect and GetConnectedDevices fill that cache first
 * while it is still 0. PollNokiaDevices marks the existing layer entries, matches each reported
 * device to an entry, and clears the entries that stay marked.
 */
#include "conman/nokia_layer.h"

#include "common/debug.h"
#include "common/file_contents.h"
#include "common/phone_subs.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace conman {

namespace {

// Holds NokReg; any value other than empty or "0" stops later unforced registration attempts.
constexpr const char* kCommServerKey = "Software\\Orvale\\CommServer";
constexpr const char* kPlatformKey = "SOFTWARE\\PC Connectivity Solution";
// Read only when the first key has no PlatformPath.
constexpr const char* kPlatformKey64 = "SOFTWARE\\Wow6432Node\\PC Connectivity Solution";
constexpr const char* kRegistrationProgram = "FLRegSvrUpdate.exe";
// The registration warning: at most this often, this far apart.
constexpr int32_t kMaxWarnings = 4;
constexpr int64_t kWarningGapMs = 30000;

std::string ProgramFolder() { return platform::process::ExecutableDir() + "/"; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Removes every occurrence of the six-character prefix, rescanning from the start each time, e.g.
// "Nokia Nokia 6230i" becomes "6230i".
std::string WithoutNokia(std::string text) {
  for (size_t at = text.find("Nokia "); at != std::string::npos; at = text.find("Nokia ")) {
    text.erase(at, 6);
  }
  return text;
}

// Assigns only on a real difference and never resets changed to false, so changed ends up true if
// any one field moved.
template <typename T>
void Update(T& field, const T& value, bool* changed) {
  if (field == value) return;
  field = value;
  *changed = true;
}

}  // namespace

// Maps each known medium to its link kind; kMediumOther yields the literal 16, and any other
// value, including 0 or combined bits such as 3, gives 0.
uint32_t LinkKindOfMedium(int32_t medium) {
  switch (medium) {
    case kMediumSerial:
      return kLinkSerial;
    case kMediumBluetooth:
      return kLinkBluetooth;
    case kMediumInfrared:
      return kLinkInfrared;
    case kMediumUsb:
      return kLinkUsb;
    case kMediumOther:
      return 16;
    default:
      return 0;
  }
}

NokiaLayer::NokiaLayer(NokiaFactory create, ProgramStarter start_program)
    : create_(std::move(create)), start_program_(std::move(start_program)) {}

std::unique_ptr<NokiaConnectivity> NokiaLayer::InitNo2() {
  if (!create_) return nullptr;
  std::unique_ptr<NokiaConnectivity> object = create_();
  if (!object) {
    common::DebugOut("Nokia layer: the connectivity object cannot be created; registering it");
    if (start_program_) {
      start_program_("regsvr32.exe", "/s \"" + ProgramFolder() + "flno.dll\"",
                     common::kShowMinimized);
    }
    RegigsterConnApi(0);
    const int64_t now = platform::TickCount();
    // The first failure always warns; later ones warn only more than 30 s after the last warning,
    // and never after the fourth, e.g. failures at 0 s, 10 s and 40 s warn at 0 s and 40 s.
    if (warnings_ < kMaxWarnings && (warnings_ == 0 || now - last_warning_ms_ > kWarningGapMs)) {
      ++warnings_;
      last_warning_ms_ = now;
      common::DebugOut(
          "The file ConnApi.dll is not registered correctly in your system: the Nokia "
          "phones it handles are not listed");
    }
    return nullptr;
  }
  int32_t result = 0;
  object->Initialise(&result);
  return object;
}

float NokiaLayer::GetPCSuiteVersion() {
  // A cached -1 (no factory, or a reported version of 0) is returned without asking again, while a
  // creation failure leaves version_ at 0 so the next call retries. The returned value is the raw
  // report, so it is 0 rather than -1 when the provider reports 0.
  if (version_ != 0) return version_;
  if (!create_) {
    version_ = -1;
    return version_;
  }
  std::unique_ptr<NokiaConnectivity> object = InitNo2();
  if (!object) return 0;
  float version = 0;
  object->Version(&version);
  version_ = version == 0 ? -1 : version;
  common::DebugOut("Nokia layer version " + std::to_string(version));
  return version;
}

void NokiaLayer::NokiaConnect(int32_t medium, int32_t stop) {
  if (version_ == 0) GetPCSuiteVersion();
  // Any version below kNokiaMonitoringVersion stops here, including -1 and a 0 left by a failed
  // creation.
  if (version_ < kNokiaMonitoringVersion) return;
  std::unique_ptr<NokiaConnectivity> object = InitNo2();
  if (!object) return;
  int32_t result = 0;
  object->MediaMonitoring(medium, stop, &result);
}

std::vector<NokiaDevice> NokiaLayer::GetConnectedDevices() {
  std::vector<NokiaDevice> devices;
  if (version_ == 0) GetPCSuiteVersion();
  std::unique_ptr<NokiaConnectivity> object = InitNo2();
  if (!object) return devices;
  int32_t result = 0;
  object->ConnectedDevices(&devices, &result);
  // Starts the registration and discards any partial list, so the caller sees no devices.
  if (result == kNokiaNotRegistered) {
    RegigsterConnApi(0);
    devices.clear();
  }
  return devices;
}

bool NokiaLayer::PollNokiaDevices(PhoneTable& table) {
  bool changed = false;
  // Marks every entry that carries kLinkNokia; an entry that no reported device claims keeps the
  // mark and is cleared after the loop.
  for (int32_t i = 0; i < table.size(); ++i) {
    PhoneEntry& e = table.at(i);
    if ((e.LinkFlags & kLinkNokia) != 0) e.LinkFlags |= kLinkNokiaPollMark;
  }
  // Declared outside the loop, so a device whose medium maps to 0 takes the kind of the device
  // before it, and a first device with such a medium gets kind 0.
  uint32_t kind = 0;
  for (const NokiaDevice& d : GetConnectedDevices()) {
    const uint32_t medium_kind = LinkKindOfMedium(d.medium);
    if (medium_kind != 0) kind = medium_kind;
    // Empty identities match nothing: a device without serial number is
    // found by its address, and the other way round.
    int32_t index = table.FindFirst([&](const PhoneEntry& e) {
      return LinkKind(e.LinkFlags) == kind && ((!d.serial.empty() && e.IMEI == d.serial) ||
                                               (!d.address.empty() && e.BdAddress == d.address));
    });
    // With no identity match, reuses the first entry that has neither a COM port nor a
    // manufacturer, and only after that allocates a new entry; only allocation counts as a change
    // before the fields are compared.
    if (index < 0) {
      index = table.FindFirst(
          [](const PhoneEntry& e) { return e.ComPort == 0 && e.Manufacturer.empty(); });
    }
    if (index < 0) {
      index = table.Allocate();
      changed = true;
    }
    PhoneEntry& e = table.at(index);
    // The model is the normalised name with the prefix stripped; the maker is chosen by a
    // case-insensitive substring test of the raw name.
    const std::string model = WithoutNokia(common::NormalizeDeviceName(d.device_name, true));
    const std::string maker =
        Lower(d.device_name).find("samsung") != std::string::npos ? "Samsung" : "Nokia";
    Update(e.DeviceName, d.friendly_name, &changed);
    Update(e.Model, model, &changed);
    Update(e.Manufacturer, maker, &changed);
    // The poll mark is not a change of its own.
    const uint32_t unmarked = e.LinkFlags & ~static_cast<uint32_t>(kLinkNokiaPollMark);
    // Clearing the mark outside Update means an entry whose flags already equal kind | kLinkNokia
    // leaves changed untouched.
    e.LinkFlags = unmarked;
    Update(e.LinkFlags, kind | kLinkNokia, &changed);
    Update(e.IMEI, d.serial, &changed);
    Update(e.BdAddress, d.address, &changed);
    Update(e.PhoneType, static_cast<int32_t>(common::kPhoneNokia), &changed);
    Update(e.NokiaValue, d.value, &changed);
  }
  // Entries still marked were claimed by no device in this poll; with an empty report every layer
  // entry is cleared.
  for (int32_t i = 0; i < table.size(); ++i) {
    if ((table.at(i).LinkFlags & kLinkNokiaPollMark) == 0) continue;
    table.Clear(i);
    changed = true;
  }
  return changed;
}

void NokiaLayer::RegigsterConnApi(int32_t force) {
  const std::string registered =
      common::ReadRegValue(common::kHkeyCurrentUser, kCommServerKey, "NokReg");
  // Goes on when NokReg is unset or "0", or when force is -1; any other force value acts like 0.
  if (!(registered.empty() || registered == "0" || force == -1)) return;
  std::string platform_path =
      common::ReadRegValue(common::kHkeyLocalMachine, kPlatformKey, "PlatformPath");
  if (platform_path.empty()) {
    platform_path = common::ReadRegValue(common::kHkeyLocalMachine, kPlatformKey64, "PlatformPath");
  }
  if (platform_path.empty()) {
    common::DebugOut("Nokia layer: no PlatformPath; nothing to register");
    return;
  }
  // Appends the separator the path already uses: a slash if one occurs, otherwise a backslash.
  if (platform_path.back() != '\\' && platform_path.back() != '/') {
    platform_path += platform_path.find('/') != std::string::npos ? "/" : "\\";
  }
  std::string path = platform_path + "ConnApi.dll";
  if (!common::FileExists(path)) {
    common::DebugOut("Nokia layer: " + path + " does not exist; nothing to register");
    return;
  }
  // NokReg is written before the launch and even when no starter exists, so a later unforced call
  // returns early.
  common::WriteRegValue(common::kHkeyCurrentUser, kCommServerKey, "NokReg", "1");
  // Quotes a path that contains spaces so the program receives it as one argument.
  if (path.find(' ') != std::string::npos && path.front() != '"') path = "\"" + path + "\"";
  if (start_program_) start_program_(kRegistrationProgram, path, common::kShowMinNoActive);
}

}  // namespace conman
