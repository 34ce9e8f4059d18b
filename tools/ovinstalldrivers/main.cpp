// ovInstallDrivers: finds USB phones without a serial driver and says which
// kernel driver would serve them; binds it with --apply.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tools/ovinstalldrivers/driver_plan.h"

namespace {

// Exit codes.
constexpr int kExitDone = 0;         // listed (or bound with --apply)
constexpr int kExitApplyFailed = 1;  // a driver could not be bound
constexpr int kExitUsage = 2;        // bad command line
constexpr int kExitNoPhone = 3;      // no USB phone without serial driver found
// Refusing the pkexec prompt gives 4, which keeps it apart from a binding that failed (1).
constexpr int kExitDeclined = 4;     // the administrator rights were refused

// The help text goes to stdout and main then exits with 0.
void PrintHelp() {
  std::printf(
      "Usage: ovInstallDrivers [--apply] [--sysfs DIR] [N1 N2 N3 N4 [FILE]]\n"
      "       ovInstallDrivers --help\n"
      "\n"
      "Looks for USB phones that have no serial driver (a phone maker's USB device\n"
      "without a tty) and says which kernel driver would serve each: cdc_acm for a\n"
      "CDC ACM interface, otherwise the option driver told the phone's vendor and\n"
      "product id through its new_id file. Without --apply nothing is changed.\n"
      "\n"
      "  --apply     bind the drivers; asks for administrator rights (pkexec)\n"
      "  --sysfs DIR read the devices from DIR instead of /sys (also FL_SYSFS_ROOT)\n"
      "  N1..N4      the connection manager's numbers for the phone's maker; accepted\n"
      "              for its sake, the kernel drivers need no maker settings\n"
      "  FILE        a driver file the user dropped; Linux drivers come with the\n"
      "              kernel, so it is only reported\n"
      "\n"
      "Exit codes: 0 listed or bound, 1 a driver could not be bound, 2 bad command\n"
      "line, 3 no USB phone without serial driver, 4 administrator rights refused.\n");
}

// A number is an optional leading minus followed by at least one digit. "-1" passes. "", "-", "+1"
// and "1.5" fail: a lone "-" keeps i at 0 and then fails the digit check.
bool IsNumber(const std::string& text) {
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int Apply(const installdrivers::DriverPlan& plan) {
  int32_t pid = 0;
  // The plan's command runs through /bin/sh -c with elevation. kStarted is reported as bound once
  // the elevated shell has started.
  switch (platform::process::StartElevated("/bin/sh", {"-c", plan.command}, &pid)) {
    case platform::process::ElevatedStart::kStarted:
      std::printf("  bound: %s\n", plan.driver.c_str());
      return kExitDone;
    case platform::process::ElevatedStart::kDeclined:
      std::fprintf(stderr,
                   "ovInstallDrivers: administrator rights were refused; run the command "
                   "above as root yourself\n");
      return kExitDeclined;
    case platform::process::ElevatedStart::kFailed:
      // kFailed falls through to the shared failure message below the switch.
      break;
  }
  std::fprintf(stderr,
               "ovInstallDrivers: binding %s failed (is pkexec installed?); run the command "
               "above as root yourself\n",
               plan.driver.c_str());
  return kExitApplyFailed;
}

}  // namespace

int main(int argc, char** argv) {
  bool apply = false;
  const char* env_root = std::getenv("FL_SYSFS_ROOT");
  // FL_SYSFS_ROOT applies only when it is set and non-empty. A later --sysfs overrides it, because
  // the arguments are parsed afterwards.
  std::string sysfs_root = env_root != nullptr && *env_root != '\0' ? env_root : "/sys";
  std::vector<std::string> numbers;
  std::string file;
  // A --sysfs with no following value fails as an unexpected argument. Up to four numbers are
  // taken wherever they appear. After four numbers, one more argument not starting with "--"
  // becomes the file, even a fifth number such as "5". A second file fails as an unexpected
  // argument.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return kExitDone;
    } else if (arg == "--apply") {
      apply = true;
    } else if (arg == "--sysfs" && i + 1 < argc) {
      sysfs_root = argv[++i];
    } else if (numbers.size() < 4 && IsNumber(arg)) {
      numbers.push_back(arg);
    } else if (numbers.size() == 4 && file.empty() && arg.rfind("--", 0) != 0) {
      file = arg;
    } else {
      std::fprintf(stderr, "ovInstallDrivers: unexpected argument '%s' (see --help)\n",
                   arg.c_str());
      return kExitUsage;
    }
  }
  // One to three numbers is a usage error; zero or four are accepted.
  if (!numbers.empty() && numbers.size() != 4) {
    std::fprintf(stderr, "ovInstallDrivers: give four numbers or none (see --help)\n");
    return kExitUsage;
  }
  // The dropped file is only reported. It is reported before the scan, so the message appears even
  // when no phone is found.
  if (!file.empty()) {
    std::printf("driver file %s: not needed, the kernel's drivers serve USB phones\n",
                file.c_str());
  }
  const std::vector<installdrivers::DriverPlan> plans = installdrivers::PlanDrivers(sysfs_root);
  // No plan ends with 3, even with --apply, since there is nothing to bind.
  if (plans.empty()) {
    std::printf(
        "no USB phone without a serial driver found under %s; plug the phone in (in its "
        "PC or modem mode) and run again\n",
        sysfs_root.c_str());
    return kExitNoPhone;
  }
  int rc = kExitDone;
  for (const installdrivers::DriverPlan& plan : plans) {
    std::fputs(installdrivers::DescribePlan(plan).c_str(), stdout);
    if (apply) {
      // Stdout is flushed so the description is printed before the output of the elevated command
      // and any error message.
      std::fflush(stdout);
      const int r = Apply(plan);
      // rc keeps the last failing code, and later successes do not reset it. A refusal (4)
      // followed by a failure (1) ends with 1.
      if (r != kExitDone) rc = r;
    }
  }
  // The reminder is printed only when nothing was applied.
  if (!apply) std::printf("nothing changed; run again with --apply to bind the drivers\n");
  return rc;
}
