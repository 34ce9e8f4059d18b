// Fuzzes the import parser, and checks that every value it accepts formats
// and parses back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/flreg/reg_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<flreg::ImportStep> steps;
  std::string error;
  // Inputs the parser rejects are skipped, so only accepted files are checked for the round trip.
  if (!flreg::ParseFile(text, &steps, &error)) return 0;
  for (const flreg::ImportStep& step : steps) {
    // Only set-value steps carry a name, type and bytes to format again; headers and deletes are
    // passed over.
    if (step.kind != flreg::ImportStep::kSetValue) continue;
    // A minimal file (header line, the step's section header, then its value line) must parse back
    // to exactly two steps: the key header and the value.
    const std::string again = std::string(flreg::kFileHeader) + "\n" +
                              flreg::FormatSectionHeader(step.key) + "\n" +
                              flreg::FormatValueLine(step.value) + "\n";
    std::vector<flreg::ImportStep> reparsed;
    // Any difference in name, type, bytes or key path aborts, which the fuzzer reports as a crash.
    if (!flreg::ParseFile(again, &reparsed, &error) || reparsed.size() != 2 ||
        reparsed[1].value.data != step.value.data || reparsed[1].value.name != step.value.name ||
        reparsed[1].value.type != step.value.type || reparsed[0].key.path != step.key.path) {
      std::abort();
    }
  }
  return 0;
}
