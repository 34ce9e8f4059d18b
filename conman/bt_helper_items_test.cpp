// The search helper's device items as the manager reads them.
#include "conman/bt_helper_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conman/phone_entry.h"

namespace conman {
namespace {

// One item text with the fields ParseHelperItem must give for it.
struct ItemCase {
  std::string item;
  uint32_t flags;
  int32_t port;
  std::string name;
  std::string address;
};

TEST(HelperItems, EveryShapeOfItem) {
  const uint32_t bt = kLinkBluetooth;
  const uint32_t np = kLinkNotPaired;
  const uint32_t ir = kLinkInRangeOnly;
  // Cases covering prefixes, lower-case and repeated "COM", brackets out of order, several "[...]"
  // and "<", overflowing and negative ports, and padding. For example, "x <COM-3" reads no digit,
  // so the port is 0 and not-paired is added.
  const std::vector<ItemCase> cases = {
      {"-(Nokia 6230i [563412EE0200])", bt | ir | np, 0, "Nokia 6230i", "563412EE0200"},
      {"K800i [030201D90A00] <COM12", bt, 12, "K800i", "030201D90A00"},
      {"K800i [03:02:01:D9:0A:00] <com12", bt, 12, "K800i", "03:02:01:D9:0A:00"},
      {"K800i <COM12 and more", bt, 12, "K800i", ""},
      {"K800i <12", bt, 12, "K800i", ""},
      {"K800i <COMCOM7)", bt, 7, "K800i", ""},
      {"(K800i [030201D90A00]", bt | np, 0, "K800i", "030201D90A00"},
      {"-K800i", bt | ir | np, 0, "K800i", ""},
      {"", bt | np, 0, "", ""},
      {"-", bt | ir | np, 0, "", ""},
      {"(", bt | np, 0, "", ""},
      {"()", bt | np, 0, "", ""},
      {"--(x", bt | ir | np, 0, "-(x", ""},
      {"a ] b [c", bt | np, 0, "a ] b [c", ""},
      {"a [b] [c] <COM3 <COM4", bt, 3, "a", "b"},
      {"x <COM-3", bt | np, 0, "x", ""},
      {"x <COM99999999999", bt | np, 0, "x", ""},
      {"x <", bt | np, 0, "x", ""},
      {"  spaced name   [AB]  ", bt | np, 0, "spaced name", "AB"},
  };
  for (const ItemCase& c : cases) {
    const HelperItem item = ParseHelperItem(c.item);
    EXPECT_EQ(item.flags, c.flags) << c.item;
    EXPECT_EQ(item.port, c.port) << c.item;
    EXPECT_EQ(item.name, c.name) << c.item;
    EXPECT_EQ(item.address, c.address) << c.item;
  }
}

// A trailing bar or two bars in a row give empty items, and they are kept.
TEST(HelperItems, TheListSplitsAtBars) {
  EXPECT_EQ(SplitHelperList("a|b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitHelperList("a||b|"), (std::vector<std::string>{"a", "", "b", ""}));
  EXPECT_EQ(SplitHelperList(""), (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace conman
