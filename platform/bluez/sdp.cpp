/*
 * Builds an SDP ServiceSearchAttributeRequest for one 16-bit service UUID, reads the RFCOMM
 * channel out of the phone's answer, and asks a phone for it over an L2CAP socket.
 * QueryRfcommChannel sends the bytes from SdpSearchRequest and passes the reply to
 * SdpRfcommChannel, which walks the attribute lists with ReadElement and hands each protocol
 * descriptor list to ChannelIn. ReadElement checks every header and length against an end bound
 * before any caller reads a value. ChannelIn recurses into nested lists at most kMaxDepth levels
 * deep.
 */
#include "platform/bluez/sdp.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace bluez {

namespace {

constexpr uint8_t kSearchAttributeRequest = 0x06;
constexpr uint8_t kSearchAttributeResponse = 0x07;
constexpr uint16_t kProtocolDescriptorList = 0x0004;
constexpr uint16_t kRfcommUuid = 0x0003;
// Data element types.
constexpr int kUint = 1;
constexpr int kUuid = 3;
constexpr int kSequence = 6;
constexpr int kAlternative = 7;
// Nested sequences deeper than this are not an SDP answer.
constexpr int kMaxDepth = 8;

// A data element's type and the place of its value in the buffer. begin and size leave out the
// header, so a sequence's members start at begin.
struct Element {
  int type = -1;
  size_t begin = 0;  // the value's first byte
  size_t size = 0;   // the value's length
};

// Reads the element at `at` (within `end`); false when it does not fit.
bool ReadElement(const std::vector<uint8_t>& d, size_t at, size_t end, Element* e, size_t* next) {
  // The header byte holds the type in its top five bits and the size index in its low three. For
  // 0x35 the type is 6 (a sequence) and the index is 5, so one length byte follows.
  if (at >= end) return false;
  const int type = d[at] >> 3;
  const int index = d[at] & 7;
  size_t pos = at + 1;
  size_t size = 0;
  // Index 0 to 4 gives a fixed size of 1, 2, 4, 8 or 16 bytes. Type 0 carries no value, whatever
  // its index.
  if (index <= 4) {
    size = type == 0 ? 0 : (size_t{1} << index);
  } else {
    const size_t bytes = size_t{1} << (index - 5);  // 1, 2 or 4 length bytes
    // Because at < end, pos is at most end, so this subtraction cannot wrap. The length bytes must
    // fit before end.
    if (end - pos < bytes) return false;
    for (size_t i = 0; i < bytes; ++i) size = (size << 8) | d[pos + i];
    pos += bytes;
  }
  // The declared size must fit in what remains, so a length that runs past the bound fails instead
  // of reading beyond the buffer.
  if (end - pos < size) return false;
  e->type = type;
  e->begin = pos;
  e->size = size;
  *next = pos + size;
  return true;
}

// Reads the value big-endian from at most its first four bytes. A longer element keeps only its
// leading bytes, which ShortUuid relies on for 128-bit UUIDs.
uint32_t Number(const std::vector<uint8_t>& d, const Element& e) {
  uint32_t v = 0;
  for (size_t i = 0; i < e.size && i < 4; ++i) v = (v << 8) | d[e.begin + i];
  return v;
}

// A UUID as its 16-bit short form when it is one (16-bit, 32-bit or
// 128-bit on the Bluetooth base); 0xFFFFFFFF otherwise.
uint32_t ShortUuid(const std::vector<uint8_t>& d, const Element& e) {
  static const uint8_t kBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                    0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};
  // A 128-bit UUID counts as short when its last 12 bytes equal kBase. Its first four bytes then
  // hold the value, so 00 00 00 03 on the base reads back as 0x0003.
  if (e.type != kUuid) return 0xFFFFFFFF;
  if (e.size == 2 || e.size == 4) return Number(d, e);
  if (e.size == 16 && std::memcmp(&d[e.begin + 4], kBase, sizeof kBase) == 0) {
    Element first{kUuid, e.begin, 4};
    return Number(d, first);
  }
  return 0xFFFFFFFF;
}

// The channel in a protocol descriptor list (or an alternative of lists).
int ChannelIn(const std::vector<uint8_t>& d, const Element& list, int depth) {
  // Only sequences and alternatives are walked. The depth bound stops deeply nested input from
  // recursing without limit.
  if (depth > kMaxDepth || (list.type != kSequence && list.type != kAlternative)) return -1;
  size_t at = list.begin;
  const size_t end = list.begin + list.size;
  while (at < end) {
    Element item;
    size_t next = 0;
    if (!ReadElement(d, at, end, &item, &next)) return -1;
    at = next;
    // Members that are not containers, such as a bare integer, are skipped instead of failing the
    // whole list.
    if (item.type != kSequence && item.type != kAlternative) continue;
    // A protocol: its UUID, then its parameters.
    Element uuid;
    size_t after = 0;
    // A container that starts with a UUID is one protocol entry. Any other container is searched
    // as a nested list, for example a member of an alternative.
    if (ReadElement(d, item.begin, item.begin + item.size, &uuid, &after) && uuid.type == kUuid) {
      Element parameter;
      size_t ignored = 0;
      // Only an RFCOMM entry whose first parameter is a one-byte unsigned integer counts, so a
      // 16-bit channel parameter is not accepted.
      if (ShortUuid(d, uuid) == kRfcommUuid &&
          ReadElement(d, after, item.begin + item.size, &parameter, &ignored) &&
          parameter.type == kUint && parameter.size == 1) {
        const int channel = static_cast<int>(Number(d, parameter));
        // A channel of 0 or 31 is skipped and the loop moves to the next entry, so the result is
        // -1 unless a later entry holds a channel from 1 to 30.
        if (channel >= 1 && channel <= 30) return channel;
      }
    } else {
      const int channel = ChannelIn(d, item, depth + 1);
      if (channel > 0) return channel;
    }
  }
  return -1;
}

std::string Upper(std::string text) {
  // The unsigned char cast keeps toupper defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// A fixed 18-byte PDU: the PDU id, the transaction id big-endian, then the 13 parameter bytes
// counted in the header (5 + 2 + 5 + 1). 0x19 decodes in ReadElement as type 3 with 2 bytes (a
// UUID), and 0x09 as type 1 with 2 bytes (an unsigned id).
std::vector<uint8_t> SdpSearchRequest(uint16_t transaction, uint16_t service) {
  constexpr uint8_t kParameterBytes = 13;
  return {kSearchAttributeRequest, static_cast<uint8_t>(transaction >> 8),
          static_cast<uint8_t>(transaction), 0x00, kParameterBytes,
          // the service: a sequence of one 16-bit UUID
          0x35, 0x03, 0x19, static_cast<uint8_t>(service >> 8), static_cast<uint8_t>(service),
          // at most this many bytes back
          0xFF, 0xFF,
          // the attributes: a sequence of one attribute id, 0x0004
          0x35, 0x03, 0x09, 0x00, static_cast<uint8_t>(kProtocolDescriptorList),
          // no continuation
          0x00};
}

int SdpRfcommChannel(const std::vector<uint8_t>& r) {
  // Bytes 5 and 6 hold the byte count of the attribute lists, which start at byte 7. The size
  // check first keeps r.size() - 7 from wrapping, and the count check keeps end within the bytes
  // received.
  if (r.size() < 7 || r[0] != kSearchAttributeResponse) return -1;
  const size_t count = (size_t{r[5]} << 8) | r[6];
  if (r.size() - 7 < count) return -1;
  const size_t end = 7 + count;
  Element lists;
  size_t next = 0;
  // The lists must form one sequence. Anything after it, such as continuation state, is not read.
  if (!ReadElement(r, 7, end, &lists, &next) || lists.type != kSequence) return -1;
  // Each record: attribute id, value, attribute id, value, ...
  size_t at = lists.begin;
  while (at < lists.begin + lists.size) {
    Element record;
    if (!ReadElement(r, at, lists.begin + lists.size, &record, &next)) return -1;
    at = next;
    if (record.type != kSequence) continue;
    size_t a = record.begin;
    const size_t record_end = record.begin + record.size;
    while (a < record_end) {
      Element id;
      Element value;
      size_t after_id = 0;
      // An unreadable id/value pair ends only this record; the next record is still tried.
      if (!ReadElement(r, a, record_end, &id, &after_id)) break;
      if (!ReadElement(r, after_id, record_end, &value, &a)) break;
      if (id.type == kUint && Number(r, id) == kProtocolDescriptorList) {
        const int channel = ChannelIn(r, value, 0);
        if (channel > 0) return channel;
      }
    }
  }
  return -1;
}

int QueryRfcommChannel(const std::string& address, uint16_t service, int timeout_ms,
                       std::string* error) {
  // The kernel's L2CAP socket address (include/net/bluetooth/l2cap.h).
  struct SockaddrL2 {
    sa_family_t l2_family;
    uint16_t l2_psm;
    uint8_t l2_bdaddr[6];
    uint16_t l2_cid;
    uint8_t l2_bdaddr_type;
  } peer{};
  // These are Linux's values for the Bluetooth address family and the L2CAP protocol, and PSM 1 is
  // where the SDP server listens.
  constexpr int kAfBluetooth = 31;
  constexpr int kBtProtoL2cap = 0;
  constexpr uint16_t kSdpPsm = 1;
  const std::string a = Upper(address);
  // Only the 17-character form "XX:XX:XX:XX:XX:XX" passes. Its two-character pairs at offsets 0,
  // 3, … 15 are then parsed as hex.
  if (a.size() != 17) {
    *error = "not a Bluetooth address: " + address;
    return -1;
  }
  // The kernel keeps the address bytes in reverse order, so the first pair of the text goes to
  // l2_bdaddr[5].
  for (int i = 0; i < 6; ++i) {
    peer.l2_bdaddr[5 - i] = static_cast<uint8_t>(
        std::strtoul(a.substr(static_cast<size_t>(i) * 3, 2).c_str(), nullptr, 16));
  }
  peer.l2_family = kAfBluetooth;
  peer.l2_psm = kSdpPsm;  // little-endian on the wire, as on these machines
  const int fd = socket(kAfBluetooth, SOCK_SEQPACKET, kBtProtoL2cap);
  if (fd < 0) {
    *error = std::string("no Bluetooth sockets here (") + std::strerror(errno) + ")";
    return -1;
  }
  // Bounds both send and receive; for example, 1500 ms becomes {1, 500000}.
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // channel stays -1 on every failure, and each path reaches close(fd) below.
  int channel = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    *error = "the phone's service list cannot be asked: " + std::string(std::strerror(errno));
  } else {
    const std::vector<uint8_t> request = SdpSearchRequest(1, service);
    std::vector<uint8_t> response(4096);
    ssize_t n = -1;
    // A short or failed send leaves n at -1, which is reported the same way as a missing answer.
    if (send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      n = recv(fd, response.data(), response.size(), 0);
    }
    if (n <= 0) {
      *error = "the phone did not answer the service query: " + std::string(std::strerror(errno));
    } else {
      // Shrinks the buffer to the bytes received, so the parser's bounds match the real answer.
      response.resize(static_cast<size_t>(n));
      channel = SdpRfcommChannel(response);
      if (channel < 0) *error = "the phone's answer names no RFCOMM channel for the service";
    }
  }
  close(fd);
  return channel;
}

}  // namespace bluez
