// Fuzzes the simulated phones' command parser with arbitrary port input.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/flphonesim/sim_phone.h"

// Fuzzer entry point: the first input byte picks both a profile and one of that profile's rates
// (19200 when it lists none). The rest of the input goes to a fresh phone's Receive in one call,
// and the echo and replies are thrown away.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto& profiles = phonesim::AllProfiles();
  const phonesim::Profile& profile = profiles[data[0] % profiles.size()];
  phonesim::SimPhone phone(profile);
  const uint32_t baud =
      profile.rates.empty() ? 19200 : profile.rates[data[0] % profile.rates.size()];
  std::string echo;
  std::vector<std::string> replies;
  phone.Receive(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), baud, &echo,
                &replies);
  return 0;
}
