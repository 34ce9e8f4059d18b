// flcomm: the command-line client of Fernlink. Dispatches to a subcommand.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_subcommands.h"
#include "platform/session.h"

namespace {

struct Subcommand {
  const char* name;
  const char* summary;
  int (*run)(const std::vector<std::string>& args);
};

#define FLCOMM_ENTRY(name, summary) {#name, summary, flcomm::Run_##name},
const Subcommand kSubcommands[] = {FLCOMM_SUBCOMMANDS(FLCOMM_ENTRY)};
#undef FLCOMM_ENTRY

void PrintUsage(FILE* out) {
  std::fprintf(out, "Usage: flcomm <command> [options]\n\nCommands:\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(out, "  %-8s %s\n", s.name, s.summary);
  std::fprintf(out, "\nRun \"flcomm <command> --help\" for a command's options.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    PrintUsage(argc < 2 ? stderr : stdout);
    if (!flcomm::FinishStandardOutput("")) return 1;
    return argc < 2 ? 2 : 0;
  }
  for (const Subcommand& s : kSubcommands) {
    if (std::strcmp(argv[1], s.name) != 0) continue;
    // A session folder someone else could reach is never used.
    if (platform::ConfigDir().empty() || platform::RuntimeDir().empty()) {
      std::fprintf(stderr, "flcomm: %s\n", platform::SessionError().c_str());
      return 1;
    }
    const int rc = s.run(std::vector<std::string>(argv + 2, argv + argc));
    // What a subcommand printed (its help, for one) must have reached
    // standard output.
    if (!flcomm::FinishStandardOutput(s.name)) return rc == 0 ? 1 : rc;
    return rc;
  }
  std::fprintf(stderr, "flcomm: unknown command \"%s\"\n\n", argv[1]);
  PrintUsage(stderr);
  return 2;
}
