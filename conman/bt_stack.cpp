/*
 * Chooses which Bluetooth stack the manager searches with and where that stack's search helper
 * lies. GetCurBtStack first asks the radio probe (the given function, or a BlueZ listing when none
 * is given); a radio means BtStack::kMicrosoft. Without one, it checks the other stacks' registry
 * values and files in a fixed order and keeps kNone when none is found. GetBTexe picks the
 * helper's name for the stack and looks for it in the program's own folder and the shared program
 * folders. Nothing is kept between calls.
 */
#include "conman/bt_stack.h"

#include <cctype>
#include <vector>

#include "common/file_contents.h"
#include "common/folders.h"
#include "common/regedit.h"
#include "platform/bluez/bluez_client.h"
#include "platform/process.h"
#include "portdiscovery/bluetooth_lite.h"

namespace conman {

namespace {

constexpr int32_t kCsidlProgramFiles = 38;
constexpr int32_t kCsidlCommonFiles = 43;
constexpr int32_t kCsidlCommonFilesX86 = 44;
// At most this many subkeys are enumerated under each of the two keys.
constexpr int32_t kToshibaSubkeys = 100;

const uint32_t kHklm = common::kHkeyLocalMachine;

std::string HklmValue(const std::string& key, const std::string& name) {
  return common::ReadRegValue(kHklm, key, name);
}

// Any non-empty Description under either the plain or the Wow6432Node key counts.
bool WidcommInstalled() {
  return !HklmValue("SOFTWARE\\Widcomm\\BTConfig\\Applications\\0001", "Description").empty() ||
         !HklmValue("SOFTWARE\\Wow6432Node\\Widcomm\\BTConfig\\Applications\\0001", "Description")
              .empty();
}

// Adds "/" unless the folder already ends in "/" or "\\"; an empty folder stays empty.
std::string WithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

// Enumeration stops at an empty name or "-1". The first subkey starting with "v" or "V" that has
// an InstallPath decides the result by whether ECCenter.exe exists there; later subkeys are not
// tried.
bool ToshibaInstalled() {
  for (const std::string key :
       {"SOFTWARE\\Toshiba\\BluetoothStack", "SOFTWARE\\Wow6432Node\\Toshiba\\BluetoothStack"}) {
    for (int32_t i = 0; i < kToshibaSubkeys; ++i) {
      const std::string sub = common::EnumRegKey(kHklm, key, i);
      if (sub.empty() || sub == "-1") break;
      if (std::tolower(static_cast<unsigned char>(sub[0])) != 'v') continue;
      const std::string install = HklmValue(key + "\\" + sub, "InstallPath");
      if (install.empty()) continue;
      return common::FileExists(WithSeparator(install) + "ECCenter.exe");
    }
  }
  return false;
}

bool AvmInstalled() {
  std::string folder = HklmValue("SOFTWARE\\AVM\\FRITZ! 2.0\\FRITZ!", "SystemDir");
  if (folder.empty()) folder = common::GetSpecialFolder_(kCsidlProgramFiles, true) + "avmclient";
  return common::FileExists(WithSeparator(folder) + "bluefritz");
}

std::string ProgramFolder() { return platform::process::ExecutableDir() + "/"; }

// An unknown special folder gives "", which ProgramIn then treats as "not there".
std::string OrvaleFolder(int32_t csidl) {
  const std::string base = common::GetSpecialFolder_(csidl, false);
  return base.empty() ? std::string() : base + "/Orvale/";
}

bool ProgramIn(const std::string& folder, const std::string& name) {
  return !folder.empty() && !platform::process::FindProgram(folder + name).empty();
}

}  // namespace

bool ProbeBluezRadio(std::string* why) {
  bluez::Client client;
  std::vector<bluez::Adapter> adapters;
  std::vector<bluez::Device> devices;
  // On a failed listing, *why keeps whatever List wrote.
  if (!client.List(&adapters, &devices, why)) return false;
  if (adapters.empty()) {
    *why = "BlueZ lists no Bluetooth adapter";
    return false;
  }
  return true;
}

BtStackInfo GetCurBtStack(const std::function<bool(std::string* why)>& radio) {
  BtStackInfo info;
  // An empty std::function means the real BlueZ probe is used.
  info.radio_present = radio ? radio(&info.why) : ProbeBluezRadio(&info.why);
  if (info.radio_present) {
    info.kind = BtStack::kMicrosoft;
    // why is cleared here, so it is only ever set when this kind was not taken.
    info.why.clear();
    return info;
  }
  // The order decides which stack wins when traces of several are present; the tests rely on the
  // Widcomm check coming before the Toshiba check.
  if (!portdiscovery::GetBlueSoleilInfo().empty()) {
    info.kind = BtStack::kBlueSoleil;
  } else if (WidcommInstalled()) {
    info.kind = BtStack::kWidcomm;
  } else if (ToshibaInstalled()) {
    info.kind = BtStack::kToshiba;
  } else if (AvmInstalled()) {
    info.kind = BtStack::kAvm;
  }
  return info;
}

BtHelper GetBTexe(BtStack kind) {
  BtHelper helper{"ovBT.exe", ""};
  const std::string own = ProgramFolder();
  const std::string common = OrvaleFolder(kCsidlCommonFiles);
  const std::string common_x86 = OrvaleFolder(kCsidlCommonFilesX86);
  const auto anywhere = [&](const std::string& name) {
    return ProgramIn(own, name) || ProgramIn(common, name) || ProgramIn(common_x86, name);
  };
  // The stack's own helper is chosen only if it is found in one of the three folders; otherwise
  // ovBT.exe is kept.
  if (kind == BtStack::kBlueSoleil && anywhere("ovBTBlSol.exe")) helper.name = "ovBTBlSol.exe";
  if (kind == BtStack::kWidcomm && anywhere("ovBTBC.exe")) helper.name = "ovBTBC.exe";
  // The path is looked up in the own folder and then in the x86 shared folder; the other shared
  // folder is used only to build the fallback path.
  if (ProgramIn(own, helper.name)) {
    helper.path = platform::process::FindProgram(own + helper.name);
  } else if (ProgramIn(common_x86, helper.name)) {
    helper.path = platform::process::FindProgram(common_x86 + helper.name);
  } else {
    // The fallback path is built without checking for the file, so it names where the helper would
    // be.
    helper.path = (common.empty() ? own : common) + helper.name;
  }
  return helper;
}

}  // namespace conman
