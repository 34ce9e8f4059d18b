#include "platform/registry_wal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::registry {
namespace {

// The WAL layout as SQLite documents it (file format, "WAL file format").
constexpr size_t kHeaderSize = 32;
constexpr size_t kFrameHeaderSize = 24;
constexpr uint32_t kMagicLittleEndian = 0x377f0682;  // checksums over little-endian words
constexpr uint32_t kMagicBigEndian = 0x377f0683;     // checksums over big-endian words
constexpr uint32_t kFormatVersion = 3007000;
constexpr uint32_t kMinPageSize = 512;
constexpr uint32_t kMaxPageSize = 65536;
constexpr int kPasses = 3;
constexpr useconds_t kPassPauseUs = 20000;

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// SQLite's running checksum over `length` bytes (a multiple of 8).
struct Checksum {
  bool big_endian = false;
  uint32_t s0 = 0;
  uint32_t s1 = 0;

  void Add(const unsigned char* p, size_t length) {
    // Words in the machine's order, swapped when the log's order differs:
    // the whole log is summed at every opening, so this loop is kept tight.
    const bool swap = big_endian != (std::endian::native == std::endian::big);
    uint32_t a = s0;
    uint32_t b = s1;
    for (size_t i = 0; i + 8 <= length; i += 8) {
      uint32_t w[2];
      std::memcpy(w, p + i, sizeof w);
      if (swap) {
        w[0] = __builtin_bswap32(w[0]);
        w[1] = __builtin_bswap32(w[1]);
      }
      a += w[0] + b;
      b += w[1] + a;
    }
    s0 = a;
    s1 = b;
  }
};

struct Header {
  uint32_t page_size = 0;
  uint32_t salt1 = 0;
  uint32_t salt2 = 0;
  Checksum checksum;  // the value every frame's checksum starts from
};

// False, with the reason, when SQLite would ignore the log.
bool ParseHeader(const unsigned char* h, Header* header, std::string* why) {
  const uint32_t magic = BigEndian32(h);
  if (magic != kMagicLittleEndian && magic != kMagicBigEndian) {
    *why = "its header is not a write-ahead log header";
    return false;
  }
  if (BigEndian32(h + 4) != kFormatVersion) {
    *why = "its header names an unknown log format";
    return false;
  }
  header->page_size = BigEndian32(h + 8);
  if (header->page_size < kMinPageSize || header->page_size > kMaxPageSize ||
      (header->page_size & (header->page_size - 1)) != 0) {
    *why = "its header gives an impossible page size";
    return false;
  }
  header->salt1 = BigEndian32(h + 16);
  header->salt2 = BigEndian32(h + 20);
  header->checksum.big_endian = magic == kMagicBigEndian;
  header->checksum.Add(h, 24);
  if (header->checksum.s0 != BigEndian32(h + 24) || header->checksum.s1 != BigEndian32(h + 28)) {
    *why = "its header checksum does not match";
    return false;
  }
  return true;
}

bool SameRound(const Header& header, const unsigned char* frame) {
  return BigEndian32(frame) != 0 && BigEndian32(frame + 8) == header.salt1 &&
         BigEndian32(frame + 12) == header.salt2;
}

// After the first frame that fails: does a commit of the same round follow?
bool CommitFollows(const Header& header, uint64_t from, uint64_t size, size_t frame_size,
                   const WalReader& read) {
  unsigned char frame[kFrameHeaderSize];
  for (uint64_t at = from; at + frame_size <= size; at += frame_size) {
    if (!read(at, kFrameHeaderSize, frame)) return false;
    if (SameRound(header, frame) && BigEndian32(frame + 4) != 0) return true;
  }
  return false;
}

std::string Offset(uint64_t at) { return "at byte " + std::to_string(at); }

WalReport CheckOnce(int fd, uint64_t size) {
  const WalReader read = [fd](uint64_t offset, size_t length, unsigned char* out) {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  };
  return CheckWal(size, read);
}

}  // namespace

WalReport CheckWal(uint64_t size, const WalReader& read) {
  WalReport report;
  if (size < kHeaderSize) return report;  // SQLite starts such a log afresh; no frames lost
  unsigned char raw[kHeaderSize];
  if (!read(0, kHeaderSize, raw)) {
    report.state = WalState::kUnreadable;
    report.detail = "its header cannot be read";
    return report;
  }
  Header header;
  std::string why;
  if (!ParseHeader(raw, &header, &why)) {
    if (size > kHeaderSize) {
      report.state = WalState::kBadHeader;
      report.detail = why;
    }
    return report;
  }
  const size_t frame_size = kFrameHeaderSize + header.page_size;
  std::vector<unsigned char> frame(frame_size);
  Checksum running = header.checksum;
  for (uint64_t at = kHeaderSize; at + frame_size <= size; at += frame_size) {
    if (!read(at, frame_size, frame.data())) {
      report.state = WalState::kUnreadable;
      report.damaged_at = at;
      report.detail = "it cannot be read " + Offset(at);
      return report;
    }
    Checksum next = running;
    next.Add(frame.data(), 8);
    next.Add(frame.data() + kFrameHeaderSize, header.page_size);
    const bool good = SameRound(header, frame.data()) &&
                      next.s0 == BigEndian32(frame.data() + 16) &&
                      next.s1 == BigEndian32(frame.data() + 20);
    if (!good) {
      if (CommitFollows(header, at + frame_size, size, frame_size, read)) {
        report.state = WalState::kLostCommits;
        report.damaged_at = at;
        report.detail = "a damaged frame " + Offset(at) + " hides committed changes after it";
      }
      return report;  // otherwise: the unused end of the log
    }
    running = next;
    ++report.good_frames;
  }
  return report;
}

WalReport CheckWalFile(const std::string& path) {
  WalReport report;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT) {
      report.state = WalState::kUnreadable;
      report.detail = std::string("it cannot be opened: ") + std::strerror(errno);
    }
    return report;
  }
  // A writer of another process may be in the middle of a frame: a verdict
  // other than usable counts only when a second pass finds the same.
  // A log whose damage moves from pass to pass is being written: usable.
  WalReport previous;
  for (int pass = 0; pass < kPasses; ++pass) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
      report.state = WalState::kUnreadable;
      report.detail = std::string("it cannot be examined: ") + std::strerror(errno);
      break;
    }
    report = CheckOnce(fd, static_cast<uint64_t>(st.st_size));
    if (report.state == WalState::kUsable) break;
    if (pass > 0 && report.state == previous.state && report.damaged_at == previous.damaged_at) {
      break;
    }
    previous = report;
    report = WalReport{};
    if (pass + 1 < kPasses) usleep(kPassPauseUs);
  }
  close(fd);
  return report;
}

}  // namespace platform::registry
