// Pairing and unpairing of Bluetooth devices, which outside helper programs
// do: the manager starts them with the device's address and its own window,
// and they answer with 1479 (pairing, the new COM port) or 1481 (unpairing).
#include <string>

#include "common/debug.h"
#include "common/folders.h"
#include "common/ovcomm_protocol.h"
#include "common/phone_subs.h"
#include "common/process_subs.h"
#include "conman/manager.h"
#include "platform/process.h"
#include "platform/window.h"

namespace conman {

namespace {

constexpr int32_t kCsidlCommonFiles = 43;
constexpr int32_t kCsidlCommonFilesX86 = 44;
// The show mode a program picks itself (SW_SHOWDEFAULT).
constexpr int32_t kShowDefault = 10;
// Pairing through the Nokia layer needs its version 6 or later.
constexpr int32_t kNokiaPairingVersion = 6;
constexpr int32_t kPairingModeNokia = 3;
constexpr int32_t kPairingModeStandard = 0;

constexpr const char* kPairingProgram = "ovBTPair.exe";

std::string ProgramFolder() { return platform::process::ExecutableDir() + "/"; }

std::string OrvaleFolder(int32_t csidl) {
  const std::string base = common::GetSpecialFolder_(csidl, false);
  return base.empty() ? std::string() : base + "/Orvale/";
}

// A program file in a folder (a trailing ".exe" may be missing on disk).
bool ProgramIn(const std::string& folder, const std::string& name) {
  return !folder.empty() && !platform::process::FindProgram(folder + name).empty();
}

// The program to start: the file found, or the path asked for when none is
// (the start then fails and says so).
std::string ResolvedProgram(const std::string& path) {
  const std::string found = platform::process::FindProgram(path);
  return found.empty() ? path : found;
}

// Where the Bluetooth search helper lies: the program folder, else the
// shared folders of the family.
std::string SearchHelperPath(const std::string& name) {
  const std::string own = ProgramFolder();
  const std::string common_x86 = OrvaleFolder(kCsidlCommonFilesX86);
  if (ProgramIn(own, name)) return ResolvedProgram(own + name);
  if (ProgramIn(common_x86, name)) return ResolvedProgram(common_x86 + name);
  const std::string common = OrvaleFolder(kCsidlCommonFiles);
  return ResolvedProgram((common.empty() ? own : common) + name);
}

std::string PairingProgramPath() {
  const std::string common = OrvaleFolder(kCsidlCommonFiles);
  if (ProgramIn(common, kPairingProgram)) return ResolvedProgram(common + kPairingProgram);
  return ResolvedProgram(ProgramFolder() + kPairingProgram);
}

}  // namespace

int32_t Manager::StartHelperProgram(const std::string& program, const std::string& arguments,
                                    int32_t show) {
  if (!env_.start_program) {
    common::DebugOut("no way to start " + program + " in this run");
    return 0;
  }
  const int32_t pid = env_.start_program(program, arguments, show);
  if (pid == 0) {
    common::DebugOut("cannot start " + program + " " + arguments +
                     ": check that the Bluetooth helper programs are installed");
  }
  return pid;
}

int32_t Manager::StartPairung(int32_t index) {
  common::DebugOut("StartPairung", common::kDebugEntry);
  if (table_.valid(index)) {
    const PhoneEntry& e = table_.at(index);
    pairing_address_ = e.BdAddress;
    const bool nokia = (e.LinkFlags & kLinkNokia) != 0 || e.PhoneType == common::kPhoneNokia;
    const int32_t mode = NokiaLayerVersion() >= kNokiaPairingVersion && nokia
                             ? kPairingModeNokia
                             : kPairingModeStandard;
    StartHelperProgram(PairingProgramPath(),
                       pairing_address_ + " " + std::to_string(mode) + " " + std::to_string(hwnd_),
                       kShowDefault);
  } else {
    common::DebugOut("StartPairung: no entry " + std::to_string(index));
  }
  common::DebugOut("StartPairung", common::kDebugExit);
  return ovcomm::kOk;
}

int32_t Manager::UnPair(int32_t index) {
  common::DebugOut("UnPair", common::kDebugEntry);
  int32_t result = ovcomm::kErrNothing;
  if (table_.valid(index)) {
    pairing_address_ = table_.at(index).BdAddress;
    const int32_t pid = StartHelperProgram(
        SearchHelperPath(bt_helper_name_),
        "unpair " + pairing_address_ + " " + std::to_string(hwnd_), common::kShowNormal);
    if (pid != 0) result = ovcomm::kOk;
  } else {
    common::DebugOut("UnPair: no entry " + std::to_string(index));
  }
  common::DebugOut("UnPair", common::kDebugExit);
  return result;
}

void Manager::StartPairingByBdAddr(platform::HWND client, platform::LPARAM packed) {
  common::DebugOut("StartPairingByBdAddr", common::kDebugEntry);
  if (packed != 0) {
    const std::string address = ReadStringFromMemMappedFile(packed);
    if (address.empty()) {
      platform::PostMessage(client, ovcomm::WM_ovCommPairReq, client, ovcomm::kErrNoId);
    } else {
      const int32_t index =
          table_.FindFirst([&address](const PhoneEntry& e) { return e.BdAddress == address; });
      if (index < 0) {
        common::DebugOut("StartPairingByBdAddr: " + address + " is not in the table");
      } else {
        const int32_t result = StartPairung(index);
        platform::PostMessage(client, ovcomm::WM_ovCommPairCfm, result, 0);
      }
    }
  }
  common::DebugOut("StartPairingByBdAddr", common::kDebugExit);
}

void Manager::PairCfm(int32_t result) {
  common::DebugOut("PairCfm", result);
  // Without a pending address every entry of another kind (no address)
  // would match.
  for (int32_t i = 0; result >= 0 && !pairing_address_.empty() && i < table_.size(); ++i) {
    PhoneEntry& e = table_.at(i);
    if (e.BdAddress != pairing_address_) continue;
    e.LinkFlags &= ~static_cast<uint32_t>(kLinkNotPaired);
    e.ComPort = result;
    RefreshPhonesList();
  }
  pairing_address_.clear();
}

void Manager::UnPairCfm(int32_t result) {
  common::DebugOut("UnPairCfm", result);
  for (int32_t i = 0; result == 0 && !pairing_address_.empty() && i < table_.size(); ++i) {
    PhoneEntry& e = table_.at(i);
    if (e.BdAddress != pairing_address_) continue;
    e.LinkFlags |= kLinkNotPaired;
    RefreshPhonesList();
  }
  pairing_address_.clear();
}

}  // namespace conman
