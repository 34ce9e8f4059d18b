// The SDP request and the reading of the phone's answer.
#include "platform/bluez/sdp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bluez {
namespace {

using Bytes = std::vector<uint8_t>;

// A ServiceSearchAttributeResponse carrying `lists` (the attribute lists).
Bytes Response(const Bytes& lists) {
  // PDU id 0x07 and transaction 1. The parameter length counts the two count bytes, the lists and
  // the continuation byte. Each length fills one byte, so lists must stay under 253 bytes.
  Bytes r = {0x07,
             0x00,
             0x01,
             0x00,
             static_cast<uint8_t>(lists.size() + 3),
             0x00,
             static_cast<uint8_t>(lists.size())};
  r.insert(r.end(), lists.begin(), lists.end());
  // The continuation byte, 0 for none, is counted in the parameter length above.
  r.push_back(0x00);
  return r;
}

// One record holding attribute 4 with this protocol descriptor list.
Bytes Record(const Bytes& descriptors) {
  // Attribute id 4, written as a 16-bit unsigned (0x09), then the list. This is wrapped first in a
  // one-record sequence and then in the outer lists sequence, each with a one-byte length.
  Bytes record = {0x09, 0x00, 0x04};
  record.insert(record.end(), descriptors.begin(), descriptors.end());
  Bytes one = {0x35, static_cast<uint8_t>(record.size())};
  one.insert(one.end(), record.begin(), record.end());
  Bytes lists = {0x35, static_cast<uint8_t>(one.size())};
  lists.insert(lists.end(), one.begin(), one.end());
  return lists;
}

// Two protocol entries. The first is skipped because its UUID is not RFCOMM; the second is RFCOMM
// (0x0003) with the one-byte channel 2.
const Bytes kSerialPort = {0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,
                           0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x02};

TEST(Sdp, TheRequestAsksForTheProtocolDescriptors) {
  EXPECT_EQ(SdpSearchRequest(0x0102, 0x1101),
            (Bytes{0x06, 0x01, 0x02, 0x00, 0x0D, 0x35, 0x03, 0x19, 0x11, 0x01, 0xFF, 0xFF, 0x35,
                   0x03, 0x09, 0x00, 0x04, 0x00}));
}

TEST(Sdp, ChannelsOfEveryShapeOfAnswer) {
  struct Case {
    const char* what;
    Bytes response;
    int channel;
  };
  // The RFCOMM UUID in 128-bit form on the base, which ShortUuid reduces to 0x0003.
  const Bytes rfcomm128 = {0x35, 0x1A, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x13, 0x1C,
                           0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                           0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB, 0x08, 0x07};
  // 0x3D makes the outer container an alternative (type 7), which ChannelIn walks like a sequence.
  const Bytes alternative = {0x3D, 0x0E, 0x35, 0x0C, 0x35, 0x03, 0x19, 0x01,
                             0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x05};
  // 0x36 is a sequence whose length takes two bytes, 0x000C.
  const Bytes wide_length = {0x36, 0x00, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,
                             0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x09};
  Bytes no_rfcomm = {0x35, 0x05, 0x35, 0x03, 0x19, 0x01, 0x00};
  const Bytes channel_zero = {0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,
                              0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x00};
  const Bytes channel_31 = {0x35, 0x0C, 0x35, 0x03, 0x19, 0x01, 0x00,
                            0x35, 0x05, 0x19, 0x00, 0x03, 0x08, 0x1F};
  // The channel comes as 0x09, a two-byte unsigned, which ChannelIn refuses by its size.
  Bytes wide_channel = {0x35, 0x0D, 0x35, 0x03, 0x19, 0x01, 0x00, 0x35,
                        0x06, 0x19, 0x00, 0x03, 0x09, 0x00, 0x02};
  const std::vector<Case> cases = {
      {"serial port, channel 2", Response(Record(kSerialPort)), 2},
      {"RFCOMM as a 128-bit UUID", Response(Record(rfcomm128)), 7},
      {"an alternative of lists", Response(Record(alternative)), 5},
      {"a sequence with a 2-byte length", Response(Record(wide_length)), 9},
      {"L2CAP only", Response(Record(no_rfcomm)), -1},
      {"channel 0", Response(Record(channel_zero)), -1},
      {"channel 31", Response(Record(channel_31)), -1},
      {"a 16-bit channel", Response(Record(wide_channel)), -1},
      {"no record", Response({0x35, 0x00}), -1},
      {"empty", {}, -1},
      {"an error PDU", {0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, -1},
      {"count beyond the PDU", {0x07, 0x00, 0x01, 0x00, 0x05, 0x00, 0x40, 0x35}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(SdpRfcommChannel(c.response), c.channel) << c.what;

  // Every cut of a good answer is read safely.
  const Bytes good = Response(Record(kSerialPort));
  // Tries every truncation short of the last byte. The count check or ReadElement's bounds should
  // turn each into -1; the correct channel is the only other answer allowed.
  for (size_t n = 0; n < good.size() - 1; ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    const int channel = SdpRfcommChannel(cut);
    EXPECT_TRUE(channel == -1 || channel == 2) << n;
  }
}

// With no Bluetooth sockets or no phone in reach, the error is set either way. The malformed
// address is refused before any socket is opened.
TEST(Sdp, NoBluetoothHereIsAnError) {
  std::string error;
  EXPECT_EQ(QueryRfcommChannel("00:02:EE:12:34:56", 0x1101, 100, &error), -1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(QueryRfcommChannel("nonsense", 0x1101, 100, &error), -1);
  EXPECT_NE(error.find("not a Bluetooth address"), std::string::npos) << error;
}

}  // namespace
}  // namespace bluez
