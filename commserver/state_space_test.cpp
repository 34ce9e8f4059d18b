/*
 * Checks the threshold edge: exactly kMinStateFreeBytes counts as room, while 4096 free bytes
 * yields a message naming both store and folder.
 */
#include "commserver/state_space.h"

#include <gtest/gtest.h>

namespace commx {
namespace {

TEST(StateSpace, FullWhenLessThanAFewPagesAreFree) {
  EXPECT_EQ(NoRoomForState(kMinStateFreeBytes, "/h/config/registry.db", "/h/config"), "");
  const std::string full = NoRoomForState(4096, "/h/config/registry.db", "/h/config");
  EXPECT_NE(full.find("registry store /h/config/registry.db"), std::string::npos) << full;
  EXPECT_NE(full.find("/h/config is full"), std::string::npos) << full;
}

}  // namespace
}  // namespace commx
