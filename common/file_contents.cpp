/*
 * Reads files into strings and turns byte-order-marked or unmarked big-endian UTF-16 into UTF-8.
 * GetFileContents first tries to read the whole file at once, retrying once after rewinding. Only
 * when the path fails FileExists, cannot be opened, or runs out of memory does it hand over to
 * GetFileContentsW's block reader. ReadFileText reads a bounded prefix of the file. Every reader
 * returns an empty string on failure and can pass its result through DecodeBOM.
 */
#include "common/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "common/debug.h"
#include "platform/unicode.h"

namespace common {
namespace {

// Size of one block in GetFileContentsW; a block shorter than this marks the end of the file.
constexpr size_t kBlockSize = 4096000;

// Turns big-endian UTF-16 into little-endian so the one converter serves both byte orders; an odd
// last byte stays where it is.
std::string SwapPairs(const std::string& bytes) {
  std::string out = bytes;
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

// Reads up to `limit` bytes (all when limit is 0); false on a read error.
bool ReadFd(int fd, size_t limit, std::string* out) {
  out->clear();
  char buf[65536];
  while (limit == 0 || out->size() < limit) {
    // Never asks for more than is left under the limit: a limit of 5 reads 5 bytes, even with a 64
    // KiB buffer.
    const size_t want = limit == 0 ? sizeof buf : std::min(sizeof buf, limit - out->size());
    const ssize_t n = read(fd, buf, want);
    // An interrupted read is retried and is not counted as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  return true;
}

// O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace

std::string Utf16LEToUtf8(const std::string& bytes) { return platform::Utf16LEBytesToUtf8(bytes); }

int32_t DecodeBOM(std::string* text) {
  std::string& t = *text;
  auto starts = [&](const char* mark, size_t n) {
    return t.size() >= n && t.compare(0, n, mark) == 0;
  };
  if (starts("\xFE\xFF", 2)) {
    t = Utf16LEToUtf8(SwapPairs(t.substr(2)));
    return kEncodingUtf16BE;
  }
  if (starts("\xFF\xFE", 2)) {
    t = Utf16LEToUtf8(t.substr(2));
    return kEncodingUtf16LE;
  }
  // After a UTF-8 mark is removed, the rest still goes through the unmarked UTF-16 check below.
  if (starts("\xEF\xBB\xBF", 3)) t.erase(0, 3);
  // Without a mark, UTF-16 big-endian shows as small high bytes at the odd
  // positions 5, 7, ..., 21 (counting from 1): characters 3 to 11 below U+0900.
  if (t.size() < 21) return kEncodingPlain;
  for (size_t pos = 5; pos <= 21; pos += 2) {
    // t[pos - 1] is the high byte of a big-endian character. For "ab" followed by U+0915,
    // character 3 has high byte 0x09, which is more than 8, so the text stays plain.
    if (static_cast<unsigned char>(t[pos - 1]) > 8) return kEncodingPlain;
  }
  t = Utf16LEToUtf8(SwapPairs(t));
  return kEncodingUtf16BENoMark;
}

bool FileExists(const std::string& path) {
  std::string clean = path;
  // Quotes are removed wherever they appear, not only at the ends; an empty result is false.
  clean.erase(std::remove(clean.begin(), clean.end(), '"'), clean.end());
  struct stat st {};
  return !clean.empty() && stat(clean.c_str(), &st) == 0;
}

bool FileExistsW_(const std::string& path) {
  DebugOut("FileExistsW_", kDebugEntry);
  // Unlike FileExists, this needs read permission, and it is false for a file that exists but
  // cannot be opened.
  const int fd = OpenForReading(path);
  if (fd >= 0) close(fd);
  DebugOut("FileExistsW_", kDebugExit);
  return fd >= 0;
}

bool IsDirectory(const std::string& path) {
  if (path == "\\\\") return false;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetFileContentsW(const std::string& path, bool decode, const std::string& search) {
  DebugOut("GetFileContentsW", kDebugEntry);
  const int fd = OpenForReading(path);
  if (fd < 0) {
    DebugOut("GetFileContentsW", kDebugExit);
    return "";
  }
  std::string result;
  std::string block;
  try {
    // Each block is searched on its own. A read error ends the loop and keeps the blocks already
    // added.
    while (ReadFd(fd, kBlockSize, &block) && !block.empty()) {
      if (search.empty() || block.find(search) != std::string::npos) result += block;
      if (block.size() < kBlockSize) break;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory gives an empty result rather than part of the file.
    result.clear();
  }
  close(fd);
  if (decode) DecodeBOM(&result);
  DebugOut("GetFileContentsW", kDebugExit);
  return result;
}

std::string GetFileContents(const std::string& path, bool decode, int32_t* encoding,
                            const std::string& search) {
  // Stays 0 when decode is off or the file cannot be read.
  if (encoding != nullptr) *encoding = kEncodingPlain;
  std::string content;
  bool read_whole = false;
  if (FileExists(path)) {
    const int fd = OpenForReading(path);
    if (fd >= 0) {
      try {
        // A failed read is tried once more; failing again leaves it empty.
        bool ok = ReadFd(fd, 0, &content);
        if (!ok) ok = lseek(fd, 0, SEEK_SET) == 0 && ReadFd(fd, 0, &content);
        if (!ok) content.clear();
        read_whole = true;
      } catch (const std::bad_alloc&) {
        content.clear();  // too big for one text: the block reader takes over
      }
      close(fd);
    }
  }
  // Set even when both read attempts failed, so a failed read returns empty and does not fall back
  // to the block reader.
  if (read_whole) {
    if (decode) {
      const int32_t code = DecodeBOM(&content);
      if (encoding != nullptr) *encoding = code;
    }
    return content;
  }
  content = GetFileContentsW(path, decode, search);
  if (content.empty()) DebugOut("File not found:" + path);
  return content;
}

std::string ReadFileText(const std::string& path, int32_t max_chars, bool decode) {
  const int fd = OpenForReading(path);
  if (fd < 0) {
    DebugOut("File not found2:" + path);
    return "";
  }
  std::string content;
  try {
    // A max_chars of 0 or less reads the whole file.
    if (!ReadFd(fd, max_chars > 0 ? static_cast<size_t>(max_chars) : 0, &content)) content.clear();
  } catch (const std::bad_alloc&) {
    content.clear();
  }
  close(fd);
  if (decode) DecodeBOM(&content);
  return content;
}

}  // namespace common
