#include "common/ovcomm_channel.h"

#include <gtest/gtest.h>

#include "common/ovcomm_protocol.h"
#include "tests/support/temp_home.h"

namespace ovcomm {
namespace {

// Two writers of one mapping (a server and the manager, say) never hand out
// overlapping texts, and every reference they produce can be expressed.
TEST(MessageChannel, WritersShareTheMappingWithoutOverlapAndWithValidReferences) {
  fltest::TempHome home;
  auto a = OpenMessageChannel("ovCommX_Out77");
  auto b = OpenMessageChannel("ovCommX_Out77");
  ASSERT_EQ(a->CreateFile(), -2);
  const std::string text(700, 'a');
  std::vector<std::pair<int32_t, int32_t>> ranges;
  for (int i = 0; i < 400; ++i) {
    common::cMemMappedFile& w = (i % 2 == 0) ? *a : *b;
    ASSERT_EQ(w.MemWrite(text), 0);
    const auto ref = PackTextRef(static_cast<uint32_t>(w.LastWritePos()),
                                 static_cast<uint32_t>(w.LastWriteLength()));
    ASSERT_TRUE(ref.has_value()) << w.LastWritePos();
    ranges.push_back({w.LastWritePos(), w.LastWritePos() + 2 * w.LastWriteLength()});
  }
  // Consecutive texts (the ones a reader may not have read yet) are disjoint.
  for (size_t i = 1; i < ranges.size(); ++i) {
    const bool disjoint =
        ranges[i].first >= ranges[i - 1].second || ranges[i].second <= ranges[i - 1].first;
    EXPECT_TRUE(disjoint) << i;
  }
}

}  // namespace
}  // namespace ovcomm
