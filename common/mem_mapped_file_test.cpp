/*
 * Exercises cMemMappedFile, a named shared-memory area where writers store texts as UTF-16 and
 * readers fetch them by byte offset and character count. Each test runs inside a TempHome and sets
 * FileMapName, and usually filesize, before the first CreateFile, MemWrite or MemRead. The tests
 * cover the codes CreateFile returns: -2 when it made the mapping, -1 when the mapping existed,
 * and -4 when the object directory is full. They also cover how writers place texts (restart at 0,
 * pieces, write limit, shared cursor), how MemRead rejects bad ranges, and how long the mapping
 * lives.
 */
#include "common/mem_mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/testing/tiny_tmpfs.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

// 524288 bytes, the same value as ovcomm::kChannelSize; AdvanceTo's arithmetic assumes the
// writer's filesize is exactly this.
constexpr int32_t kChannelSize = 0x80000;

// Moves a writer's WritePos to `target` with texts that never trigger the
// restart at 0 (each keeps more than twice its size free before the end).
void AdvanceTo(cMemMappedFile& file, int32_t target) {
  while (file.WritePos() < target) {
    // A text of n characters restarts at 0 once pos + 4n reaches the size, so n <= (size - pos -
    // 1) / 4 keeps pos + 4n at most size - 1; from 0 this gives n = 131071 and pos 262142.
    const int32_t room = (kChannelSize - file.WritePos() - 1) / 4;
    // Halving the remaining distance never overshoots, and once the distance is small the write of
    // exactly half lands on target; an odd target would end with n = 0.
    const int32_t n = std::min(room, (target - file.WritePos()) / 2);
    // ASSERT_* in a void helper only returns from AdvanceTo; the calling test keeps running and
    // fails later at its own checks.
    ASSERT_GT(n, 0);
    ASSERT_EQ(file.MemWrite(std::string(static_cast<size_t>(n), 'x')), 0);
  }
  ASSERT_EQ(file.WritePos(), target);
}

// Reads the mapping's bytes directly, bypassing cMemMappedFile; returns an empty vector when the
// object cannot be opened or mapped or the range exceeds it, so comparisons fail instead of
// reading out of bounds.
std::vector<uint8_t> RawBytes(const std::string& name, size_t offset, size_t count) {
  platform::shm::SharedMemory raw;
  if (!raw.Open(name) || !raw.Map() || offset + count > raw.size()) return {};
  return std::vector<uint8_t>(raw.data() + offset, raw.data() + offset + count);
}

TEST(MemMappedFile, CreateFileReportsWhetherTheMappingExisted) {
  fltest::TempHome home;
  cMemMappedFile a;
  a.FileMapName = "ovCommX_In1234";
  a.filesize = kChannelSize;
  EXPECT_EQ(a.filesize, kChannelSize);
  // The first call creates the mapping; the second on the same object and a call from another
  // object both find it existing.
  EXPECT_EQ(a.CreateFile(), -2);
  EXPECT_EQ(a.CreateFile(), -1);
  cMemMappedFile b;
  b.FileMapName = "ovCommX_In1234";
  EXPECT_EQ(b.CreateFile(), -1);
  // Without an explicit filesize an object expects 0x100000 bytes, twice the channel size.
  EXPECT_EQ(cMemMappedFile().filesize, 0x100000);

  struct stat st {};
  // The object is looked up under /dev/shm by the platform's object name and must be readable and
  // writable by its owner only.
  ASSERT_EQ(stat(("/dev/shm" + platform::shm::ObjectName("ovCommX_In1234")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::shm::SharedMemory view;
  ASSERT_TRUE(view.Open("ovCommX_In1234"));
  ASSERT_TRUE(view.Map());
  // The mapping has exactly the requested 524288 bytes.
  EXPECT_EQ(view.size(), static_cast<size_t>(kChannelSize)) << "the area a reference addresses";
}

TEST(MemMappedFile, TextsAreStoredAsRawUtf16LittleEndianBackToBack) {
  fltest::TempHome home;
  cMemMappedFile w;
  w.FileMapName = "ovCommMain";
  w.filesize = kChannelSize;
  // 10 characters take 20 bytes, so the next text starts at byte 20; LastWriteLength counts
  // characters, not bytes.
  ASSERT_EQ(w.MemWrite("AT+CGMI\r\n\xc3\xbc"), 0);  // 10 characters, the last one "ü"
  EXPECT_EQ(w.LastWritePos(), 0);
  EXPECT_EQ(w.WritePos(), 20);
  EXPECT_EQ(w.LastWriteLength(), 10);
  // "€" (U+20AC) and "😀" (U+1F600, a surrogate pair).
  ASSERT_EQ(w.MemWrite("\xe2\x82\xac\xf0\x9f\x98\x80"), 0);
  EXPECT_EQ(w.LastWritePos(), 20);
  // Lengths count UTF-16 units: one for U+20AC plus two for the surrogate pair gives 3.
  EXPECT_EQ(w.LastWriteLength(), 3);

  const std::vector<uint8_t> expected = {'A',  0,    'T',  0,    '+',  0,    'C',  0, 'G',  0,
                                         'M',  0,    'I',  0,    '\r', 0,    '\n', 0, 0xFC, 0,
                                         0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE, 0,    0};
  // 20 bytes of the first text and 6 of the second, followed by two zero bytes after the last
  // text.
  EXPECT_EQ(RawBytes("ovCommMain", 0, expected.size()), expected);

  cMemMappedFile r;
  r.FileMapName = "ovCommMain";
  std::string text;
  // A reader with no filesize set finds the mapping by name and converts the UTF-16 units back to
  // UTF-8.
  ASSERT_EQ(r.MemRead(20, 3, text), 0);
  EXPECT_EQ(text, "\xe2\x82\xac\xf0\x9f\x98\x80");
  std::u16string wide;
  // Offset 2 bytes is the second character; the u16string overload returns the units unconverted.
  ASSERT_EQ(r.MemRead(2, 2, wide), 0);
  EXPECT_EQ(wide, u"T+");
}

TEST(MemMappedFile, WriterRestartsAtZeroWhenATextWouldComeWithinTwiceItsSizeOfTheEnd) {
  struct Case {
    const char* what;
    int32_t write_pos;
    int32_t expected_start;
  } cases[] = {
      {"524260 + 4*10 reaches the end: restart", 524260, 0},
      {"524200 + 4*10 stays below: no restart", 524200, 524200},
      {"524248 + 4*10 equals the size: restart", 524248, 0},
  };
  // A fresh TempHome per case gives each writer a new mapping whose cursor starts at 0.
  for (const auto& c : cases) {
    fltest::TempHome home;
    cMemMappedFile w;
    w.FileMapName = "ovCommMain";
    w.filesize = kChannelSize;
    AdvanceTo(w, c.write_pos);
    // 10 characters occupy 20 bytes, but the restart test uses 4 * 10 = 40, twice that size, so
    // 524248 + 40 = 524288 already restarts.
    ASSERT_EQ(w.MemWrite("0123456789"), 0);
    EXPECT_EQ(w.LastWritePos(), c.expected_start) << c.what;
    EXPECT_EQ(w.WritePos(), c.expected_start + 20) << c.what;
  }
}

TEST(MemMappedFile, LongTextIsWrittenInPiecesAndLastWritePosPointsAtTheLast) {
  fltest::TempHome home;
  cMemMappedFile w;
  w.FileMapName = "small";
  w.filesize = 4096;  // pieces of 1024 characters
  std::string text;
  // A repeating alphabet makes any misplaced piece show up in the substring comparison.
  for (int i = 0; i < 2500; ++i) text += static_cast<char>('a' + i % 26);
  ASSERT_EQ(w.MemWrite(text), 0);
  // 1024 at 0, 1024 at 0 again (0 + 4*1024 reaches the end), 452 at 2048.
  EXPECT_EQ(w.LastWritePos(), 2048);
  // 2500 - 1024 - 1024 = 452 characters in the last piece, holding characters 2048 to 2499.
  EXPECT_EQ(w.LastWriteLength(), 452);
  std::string last;
  ASSERT_EQ(w.MemRead(w.LastWritePos(), w.LastWriteLength(), last), 0);
  EXPECT_EQ(last, text.substr(2048));
}

TEST(MemMappedFile, ReadErrorsLeaveTheTextUnchanged) {
  fltest::TempHome home;
  cMemMappedFile w;
  w.FileMapName = "ovCommX_Out7";
  w.filesize = 4096;
  ASSERT_EQ(w.MemWrite("hello"), 0);
  // An empty text is refused with -1.
  EXPECT_EQ(w.MemWrite(""), -1);

  struct Case {
    const char* what;
    const char* name;
    int32_t pos;
    int32_t length;
    int32_t expected;
  } cases[] = {
      {"name nobody created", "nobody", 0, 5, -1},
      {"length 0", "ovCommX_Out7", 0, 0, -1},
      {"negative length", "ovCommX_Out7", 0, -3, -1},
      {"negative offset", "ovCommX_Out7", -2, 1, -3},
      {"odd offset", "ovCommX_Out7", 1, 1, -3},
      {"runs past the end", "ovCommX_Out7", 4094, 2, -3},
      {"starts at the end", "ovCommX_Out7", 4096, 1, -3},
      {"length that overflows", "ovCommX_Out7", 2, INT32_MAX, -3},
      {"offset from a hostile message", "ovCommX_Out7", 0xFFFE, 0x7FFF, -3},
  };
  // Each case uses a fresh reader and a preset text, so every error code is checked together with
  // the text staying untouched.
  for (const auto& c : cases) {
    cMemMappedFile r;
    r.FileMapName = c.name;
    std::string text = "unchanged";
    EXPECT_EQ(r.MemRead(c.pos, c.length, text), c.expected) << c.what;
    EXPECT_EQ(text, "unchanged") << c.what;
  }
  cMemMappedFile r;
  r.FileMapName = "ovCommX_Out7";
  std::string last;
  // 4094 + 2 * 1 = 4096 ends exactly at the size and is accepted; the same offset with 2
  // characters would need 4098.
  ASSERT_EQ(r.MemRead(4094, 1, last), 0) << "the very last character is inside";
}

TEST(MemMappedFile, AnExistingMappingIsUsedAtItsRealSize) {
  fltest::TempHome home;
  cMemMappedFile creator;
  creator.FileMapName = "FLDebug";
  creator.filesize = 4096;
  // The creator fixes the real size at 4096 bytes.
  ASSERT_EQ(creator.CreateFile(), -2);

  cMemMappedFile w;  // still expects the default 0x100000 bytes
  w.FileMapName = "FLDebug";
  ASSERT_EQ(w.MemWrite(std::string(1500, 'q')), 0);  // pieces of 4096 / 4
  // The last piece ends within the 4096 real bytes, so the writer sized its pieces and restarts
  // from the mapping it found, not from its own filesize.
  EXPECT_LE(w.LastWritePos() + 2 * w.LastWriteLength(), 4096);
  std::string text;
  // Offset 4096 lies past the real end, even though this object's filesize is larger.
  EXPECT_EQ(w.MemRead(4096, 1, text), -3);
}

TEST(MemMappedFile, WriteLimitKeepsEveryOffsetBelowIt) {
  fltest::TempHome home;
  cMemMappedFile w;
  w.FileMapName = "ovCommMain";
  w.filesize = kChannelSize;
  w.SetWriteLimit(65536);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(w.MemWrite(std::string(static_cast<size_t>(1 + i % 300), 'z')), 0);
    // Over 2000 texts of 1 to 300 characters the cursor wraps many times, yet every text ends at
    // or below byte 65536.
    ASSERT_LT(w.LastWritePos() + 2 * w.LastWriteLength(), 65536 + 1);
  }
  ASSERT_EQ(w.MemWrite(std::string(40000, 'y')), 0);
  EXPECT_LE(w.LastWriteLength(), 16384) << "long texts go in pieces of a quarter of the limit";
}

TEST(MemMappedFile, WritersSharingTheCursorInOneProcessDoNotOverlap) {
  fltest::TempHome home;
  cMemMappedFile a, b;
  for (cMemMappedFile* f : {&a, &b}) {
    f->FileMapName = "ovCommMain";
    f->filesize = kChannelSize;
    f->SetSharedCursor(true);
  }
  // With the shared cursor, b's text goes straight after a's 20 bytes instead of both starting at
  // 0.
  ASSERT_EQ(a.MemWrite("0123456789"), 0);
  ASSERT_EQ(b.MemWrite("abcdefghij"), 0);
  EXPECT_EQ(a.LastWritePos(), 0);
  EXPECT_EQ(b.LastWritePos(), 20);
  std::string text;
  ASSERT_EQ(a.MemRead(0, 10, text), 0);
  EXPECT_EQ(text, "0123456789");
  // The cursor is kept beside the bytes a reference addresses, not in them,
  // and in no object of its own.
  const std::vector<uint8_t> raw = RawBytes("ovCommMain", 0, 42);
  ASSERT_EQ(raw.size(), 42u);
  const std::string both = "0123456789abcdefghij";
  for (size_t i = 0; i < both.size(); ++i) {
    EXPECT_EQ(raw[2 * i], both[i]) << i;
    EXPECT_EQ(raw[2 * i + 1], 0) << i;
  }
  // The byte after b's text is still zero, so the cursor is not written there.
  EXPECT_EQ(raw[40], 0);
  EXPECT_EQ(platform::shm::CountSessionObjects(), 1);
}

// Two processes write 2000 texts each into one mapping through the shared
// cursor and report where each went; every text must still be intact.
TEST(MemMappedFile, WritersInTwoProcessesSharingTheCursorKeepEveryText) {
  fltest::TempHome home;
  constexpr int kTexts = 2000;
  int pipes[2][2];
  pid_t children[2];
  // Each child gets its own pipe and writer and reports the position of every text; the parent
  // only reads.
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(pipe(pipes[c]), 0);
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      close(pipes[c][0]);
      cMemMappedFile w;
      w.FileMapName = "ovCommMain";
      w.filesize = kChannelSize;
      w.SetSharedCursor(true);
      for (int i = 0; i < kTexts; ++i) {
        char text[32];
        // "A00000-text" and its siblings are 11 characters, 22 bytes; 4000 of them take 88000
        // bytes, well below the end of the 524288-byte mapping.
        snprintf(text, sizeof text, "%c%05d-text", 'A' + c, i);
        // _exit leaves at once without running the parent's atexit handlers or flushing copied
        // stdio buffers a second time; codes 2 and 3 tell a failed write from a failed report.
        if (w.MemWrite(text) != 0) _exit(2);
        const int32_t pos = w.LastWritePos();
        if (write(pipes[c][1], &pos, sizeof pos) != sizeof pos) _exit(3);
      }
      _exit(0);
    }
    // The parent closes its copy of the write end so that read returns 0 once the child exits,
    // ending the loop below.
    close(pipes[c][1]);
  }
  std::vector<int32_t> positions[2];
  for (int c = 0; c < 2; ++c) {
    int32_t pos;
    while (read(pipes[c][0], &pos, sizeof pos) == sizeof pos) positions[c].push_back(pos);
    close(pipes[c][0]);
    int status = 0;
    ASSERT_EQ(waitpid(children[c], &status, 0), children[c]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(positions[c].size(), static_cast<size_t>(kTexts));
  }
  cMemMappedFile r;
  r.FileMapName = "ovCommMain";
  std::set<int32_t> seen;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < kTexts; ++i) {
      char expected[32];
      snprintf(expected, sizeof expected, "%c%05d-text", 'A' + c, i);
      std::string text;
      // Each text must read back intact at its reported position, and every position must be
      // unique across both processes.
      ASSERT_EQ(r.MemRead(positions[c][static_cast<size_t>(i)], 11, text), 0);
      EXPECT_EQ(text, expected);
      EXPECT_TRUE(seen.insert(positions[c][static_cast<size_t>(i)]).second);
    }
  }
}

TEST(MemMappedFile, TheMappingLivesWhileAnObjectHoldsItAndGoesWithTheLastHolder) {
  fltest::TempHome home;
  auto creator = std::make_unique<cMemMappedFile>();
  creator->FileMapName = "ovCommX_In99";
  creator->filesize = kChannelSize;
  ASSERT_EQ(creator->CreateFile(), -2);
  // MemClose releases this object's view, but the hold that CreateFile took keeps the name alive.
  creator->MemClose();
  EXPECT_TRUE(platform::shm::Exists("ovCommX_In99")) << "CreateFile's hold outlives MemClose";
  {
    cMemMappedFile writer;
    writer.FileMapName = "ovCommX_In99";
    writer.SetSharedCursor(true);
    ASSERT_EQ(writer.MemWrite("AT"), 0);
    // Destroying the creator drops its hold; the writer's open mapping still keeps the object.
    creator.reset();
    EXPECT_TRUE(platform::shm::Exists("ovCommX_In99")) << "the writer still has it open";
    cMemMappedFile reader;
    reader.FileMapName = "ovCommX_In99";
    std::string text;
    ASSERT_EQ(reader.MemRead(writer.LastWritePos(), 2, text), 0);
    EXPECT_EQ(text, "AT");
  }
  // Once the last holder leaves the scope, the named object is removed.
  EXPECT_FALSE(platform::shm::Exists("ovCommX_In99"));
  EXPECT_EQ(platform::shm::CountSessionObjects(), 0) << "nothing else was left either";
  cMemMappedFile late;
  late.FileMapName = "ovCommX_In99";
  std::string text = "unchanged";
  // With the name gone, MemRead reports -1 and does not touch the text.
  EXPECT_EQ(late.MemRead(0, 2, text), -1);
  EXPECT_EQ(text, "unchanged");
}

TEST(MemMappedFile, AFullObjectDirectoryIsReportedNotFatal) {
  fltest::TempHome home;
  platform::shm::testing::TinyObjectDirectory tiny;
  // The test needs a small mounted tmpfs; without one it is skipped, not failed.
  if (!tiny.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  const std::string message =
      "no space left for the shared-memory channel: " + tiny.dir() + " is full";
  cMemMappedFile w;
  w.FileMapName = "ovCommMain";
  w.filesize = kChannelSize;  // far more than the 64 KiB there are
  EXPECT_EQ(w.CreateFile(), -4);
  EXPECT_EQ(w.LastError(), message);
  // MemWrite runs into the same full directory, returns the same code and sets the same message.
  EXPECT_EQ(w.MemWrite("AT"), -4);
  EXPECT_EQ(w.LastError(), message);
  // The failed attempts leave no partial object behind.
  EXPECT_EQ(platform::shm::CountSessionObjects(), 0);

  w.filesize = 8192;  // one that fits works, and clears the error
  // 8192 bytes fit in the 64 KiB directory; a successful write resets LastError to empty.
  EXPECT_EQ(w.MemWrite("AT"), 0);
  EXPECT_EQ(w.LastError(), "");
}

}  // namespace
}  // namespace common
