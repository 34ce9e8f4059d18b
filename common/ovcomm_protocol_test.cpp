/*
 * Checks the protocol helpers against fixed values: text reference packing limits, readability
 * against a mapping's size, device string round trips, field counts and cleaning, and channel
 * names.
 */
#include "common/ovcomm_protocol.h"

#include <gtest/gtest.h>

namespace ovcomm {
namespace {

TEST(TextRef, PacksOffsetLowAndLengthHigh) {
  // 20 + 65536 * 6 = 393236, offset low and length high.
  EXPECT_EQ(PackTextRef(20, 6), 20 + 65536 * 6);
  const TextRef r = UnpackTextRef(20 + 65536 * 6);
  EXPECT_EQ(r.offset, 20u);
  EXPECT_EQ(r.length, 6u);
}

TEST(TextRef, RefusesWhatCannotBeExpressed) {
  EXPECT_FALSE(PackTextRef(65536, 1).has_value());  // offset spills into the length
  EXPECT_FALSE(PackTextRef(0, 32768).has_value());  // lParam would turn negative
  // 65535 + 32767 * 65536 = 2147483647, exactly INT32_MAX, the largest packable reference.
  EXPECT_EQ(PackTextRef(65535, 32767), int32_t{65535 + 32767 * 65536});
}

TEST(TextRef, ReadableOnlyInsideTheMapping) {
  // 100 + 2 * 10 = 120 bytes, far inside 524288.
  EXPECT_TRUE(IsReadableTextRef(UnpackTextRef(100 + 65536 * 10), kChannelSize));
  // Length 0 is never readable.
  EXPECT_FALSE(IsReadableTextRef(UnpackTextRef(100), kChannelSize));
  // 0xFFFF offset + 0xFFFF characters still lies inside 0x80000 bytes.
  EXPECT_TRUE(IsReadableTextRef(UnpackTextRef(-1), kChannelSize));
  // A small mapping: the text must end at or before its end.
  EXPECT_TRUE(IsReadableTextRef(TextRef{90, 5}, 100));
  // 92 + 2 * 5 = 102 runs 2 bytes past a 100-byte mapping.
  EXPECT_FALSE(IsReadableTextRef(TextRef{92, 5}, 100));
  // The same all-ones reference needs 65535 + 131070 = 196605 bytes, more than 0x10000.
  EXPECT_FALSE(IsReadableTextRef(UnpackTextRef(-1), 0x10000));
}

TEST(DeviceStringFormat, RoundTripsTheSevenFields) {
  DeviceString d{"COM5", "Sony Ericsson", "K800i", "351234567890123", 4, 921600, 3};
  const std::string text = FormatDeviceString(d);
  EXPECT_EQ(text, "COM5|Sony Ericsson|K800i|351234567890123|4|921600|3");
  auto back = ParseDeviceString(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->port, "COM5");
  EXPECT_EQ(back->manufacturer, "Sony Ericsson");
  EXPECT_EQ(back->model, "K800i");
  EXPECT_EQ(back->identity, "351234567890123");
  EXPECT_EQ(back->flags, 4);
  EXPECT_EQ(back->baudrate, 921600);
  EXPECT_EQ(back->phone_type, 3);
}

TEST(DeviceStringFormat, ParsesEmptyFieldsAndRefusesWrongFieldCounts) {
  auto empty = ParseDeviceString("COM3||||1|0|0");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->manufacturer, "");
  EXPECT_EQ(empty->flags, 1);
  // Six fields and eight fields are both refused; an empty string is a single field.
  EXPECT_FALSE(ParseDeviceString("COM3|a|b|c|1|0").has_value());
  EXPECT_FALSE(ParseDeviceString("COM3|a|b|c|1|0|0|x").has_value());
  EXPECT_FALSE(ParseDeviceString("").has_value());
  // The trailing bar supplies an empty seventh field; "x" reads as 0 and "12ab" as its leading 12.
  auto junk = ParseDeviceString("COM3|a|b|c|x|12ab|");
  ASSERT_TRUE(junk.has_value());
  EXPECT_EQ(junk->flags, 0);
  EXPECT_EQ(junk->baudrate, 12);
}

TEST(DeviceStringFormat, FieldsNeverSplitOrBreakLines) {
  struct Case {
    const char* name;
    std::string field;
    std::string sent;
  };
  const Case cases[] = {
      {"plain text passes", "Sony Ericsson", "Sony Ericsson"},
      {"bar becomes slash", "K800i|K810i", "K800i/K810i"},
      {"line ends become blanks", "+CGMM: K800i\r\nOK", "+CGMM: K800i  OK"},
      {"NUL and DEL become blanks", std::string("a\0b\x7F", 4), "a b "},
      {"UTF-8 passes", "G\xC3\xA9n\xC3\xA9rique", "G\xC3\xA9n\xC3\xA9rique"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeviceStringField(c.field), c.sent);
    // The same field goes into all three text slots so each is cleaned the same way.
    DeviceString d{"COM5", c.field, c.field, c.field, 4, 921600, 3};
    const auto back = ParseDeviceString(FormatDeviceString(d));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->manufacturer, c.sent);
    EXPECT_EQ(back->model, c.sent);
    EXPECT_EQ(back->identity, c.sent);
    // phone_type still reads 3, so no bar inside a field added an extra field.
    EXPECT_EQ(back->phone_type, 3);
  }
}

TEST(Channels, NamesCarryTheClientHandle) {
  EXPECT_EQ(ClientInChannel(1234), "ovCommX_In1234");
  EXPECT_EQ(ClientOutChannel(1234), "ovCommX_Out1234");
}

}  // namespace
}  // namespace ovcomm
