#include "common/mem_mapped_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/debug.h"

namespace common {

namespace {

// Where the next text of n characters starts: at `cur`, or at 0 when it
// would come within twice its own size of the limit.
int32_t StartFor(int64_t cur, int32_t n, int32_t limit) {
  if (cur < 0 || cur + 4 * static_cast<int64_t>(n) >= limit) return 0;
  return static_cast<int32_t>(cur);
}

size_t SizeToCreate(int32_t filesize) { return filesize > 0 ? static_cast<size_t>(filesize) : 0; }

}  // namespace

cMemMappedFile::cMemMappedFile() = default;

cMemMappedFile::~cMemMappedFile() {
  DebugOut("cMem Class_Terminate");
  MemClose();
  hold_.Close();
}

void cMemMappedFile::NoteOpenFailure(const char* what) {
  const int err = errno;
  if (err == ENOSPC) {
    last_error_ =
        "no space left for the shared-memory channel: " + platform::shm::ObjectDirectory() +
        " is full";
  } else if (err == EACCES) {
    // Our own objects are always ours to open: another user holds the name.
    last_error_ = "the shared-memory name " + platform::shm::ObjectDirectory() +
                  platform::shm::ObjectName(FileMapName) +
                  " is taken by another user; the channel \"" + FileMapName +
                  "\" cannot be used until that object is removed";
  } else {
    last_error_ = std::string("the shared-memory channel \"") + FileMapName + "\" could not be " +
                  what + ": " + strerror(err) + "; check that " + platform::shm::ObjectDirectory() +
                  " is writable";
  }
  // The debug log may itself write through a channel that fails: say it once.
  static bool reporting = false;
  if (reporting) return;
  reporting = true;
  DebugOut(last_error_);
  reporting = false;
}

int32_t cMemMappedFile::CreateFile() {
  if (!hold_.is_open() || hold_.name() != FileMapName) {
    bool created = false;
    if (!hold_.OpenOrCreate(FileMapName, SizeToCreate(filesize), &created)) {
      NoteOpenFailure("created");
      return -4;
    }
    last_error_.clear();
    return created ? -2 : -1;
  }
  last_error_.clear();
  return -1;
}

bool cMemMappedFile::OpenForWrite(int32_t* error) {
  if (!mapping_.is_open()) {
    if (!mapping_.OpenOrCreate(FileMapName, SizeToCreate(filesize), nullptr)) {
      NoteOpenFailure("created");
      *error = -4;
      return false;
    }
  }
  if (!mapping_.is_mapped()) {
    if (!mapping_.Map()) {
      NoteOpenFailure("mapped");
      *error = -5;
      return false;
    }
    write_pos_ = 0;
  }
  return true;
}

int32_t cMemMappedFile::Limit() const {
  const int32_t size = mapping_.size() > static_cast<size_t>(INT32_MAX)
                           ? INT32_MAX
                           : static_cast<int32_t>(mapping_.size());
  return (write_limit_ > 0 && write_limit_ < size) ? write_limit_ : size;
}

// Claims room for n characters and returns its offset. With the shared
// cursor the claim is one compare-and-swap on the cursor beside the
// mapping, so writers in several processes each get a range of their own.
int32_t cMemMappedFile::Reserve(int32_t n) {
  const int32_t limit = Limit();
  if (shared_cursor_) {
    std::atomic_ref<uint32_t> cursor(*reinterpret_cast<uint32_t*>(mapping_.owner_area()));
    uint32_t cur = cursor.load();
    int32_t start = 0;
    do {
      start = StartFor(static_cast<int64_t>(cur), n, limit);
    } while (!cursor.compare_exchange_weak(cur, static_cast<uint32_t>(start + 2 * n)));
    write_pos_ = start + 2 * n;
    return start;
  }
  const int32_t start = StartFor(write_pos_, n, limit);
  write_pos_ = start + 2 * n;
  return start;
}

bool cMemMappedFile::WritePiece(const char16_t* chars, int32_t n) {
  const int32_t start = Reserve(n);
  last_write_pos_ = start;
  last_write_length_ = n;
  uint8_t* out = mapping_.data() + start;
  for (int32_t i = 0; i < n; ++i) {  // little-endian whatever the host
    out[2 * i] = static_cast<uint8_t>(chars[i] & 0xff);
    out[2 * i + 1] = static_cast<uint8_t>(chars[i] >> 8);
  }
  return true;
}

int32_t cMemMappedFile::MemWrite(const std::u16string& text) {
  if (text.empty()) return -1;
  int32_t error = 0;
  if (!OpenForWrite(&error)) return error;
  last_error_.clear();
  const int32_t piece = Limit() / 4;
  if (piece < 1) return -5;  // a mapping too small for one character
  const char16_t* rest = text.data();
  size_t left = text.size();
  while (left > static_cast<size_t>(piece)) {
    WritePiece(rest, piece);
    rest += piece;
    left -= static_cast<size_t>(piece);
  }
  WritePiece(rest, static_cast<int32_t>(left));
  return 0;
}

int32_t cMemMappedFile::MemWrite(const std::string& text) { return MemWrite(Utf8ToUtf16(text)); }

int32_t cMemMappedFile::MemRead(int32_t pos, int32_t length, std::u16string& text) {
  if (length <= 0) return -1;
  if (!mapping_.is_open()) {
    if (!mapping_.Open(FileMapName)) return -1;
    mapping_.Map();
  }
  if (!mapping_.is_mapped()) return -2;
  // The offset and length come from another program's message: never let
  // them reach outside the mapping.
  const int64_t end = static_cast<int64_t>(pos) + 2 * static_cast<int64_t>(length);
  if (pos < 0 || pos % 2 != 0 || end > static_cast<int64_t>(mapping_.size())) return -3;
  const uint8_t* in = mapping_.data() + pos;
  std::u16string out(static_cast<size_t>(length), u'\0');
  for (int32_t i = 0; i < length; ++i) {
    out[static_cast<size_t>(i)] = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
  }
  text = std::move(out);
  return 0;
}

int32_t cMemMappedFile::MemRead(int32_t pos, int32_t length, std::string& text) {
  std::u16string wide;
  const int32_t result = MemRead(pos, length, wide);
  if (result == 0) text = Utf16ToUtf8(wide);
  return result;
}

void cMemMappedFile::MemClose() {
  DebugOut("MemClose");
  mapping_.Close();
}

}  // namespace common
