// cMemMappedFile: the named shared-memory text channel between programs.
//
// A window message carries only two 32-bit values, so a text handed to
// another program is written into a named mapping and the message tells the
// receiver where to read it: byte offset and length in characters. Texts are
// stored as raw UTF-16LE, 2 bytes per character, back to back from offset 0,
// with no length field, separator or terminator. The writer appends and
// restarts at offset 0 when a text would come within twice its own size of
// the end (or of the write limit, below).
//
// The API takes and returns UTF-8 (std::string) and converts; the u16string
// overloads move UTF-16 as it is. A "character" is one UTF-16 code unit.
//
// Writers of one mapping. By default every object keeps its own WritePos, so
// two writers of one mapping overwrite each other's texts. With
// SetSharedCursor(true) all objects of a mapping that use it draw their
// write positions from one cursor kept beside the mapping's bytes (in the
// shared-memory object's owner area), advanced atomically: texts of
// different writers, in one or several processes, never overlap until the
// ring comes round. The bytes a reader addresses stay exactly as above.
//
// Lifetime. A mapping lives while some object of some process has it open
// (platform/shared_memory.h): an object holds it from its first write or
// read until MemClose or its end, and CreateFile holds it until the
// object's end whatever MemClose does. The last holder removes it.
//
// Space. A mapping gets all its memory when it is made, so a write never
// faults; when the system has no room for it, MemWrite and CreateFile
// return -4 and LastError() says so ("no space left for the shared-memory
// channel: /dev/shm is full").
//
// Results follow the system's conventions (0 success, small negatives);
// nothing throws. One thread per object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shared_memory.h"
#include "platform/unicode.h"

namespace common {

class cMemMappedFile {
 public:
  static constexpr int32_t kDefaultSize = 0x100000;

  cMemMappedFile();
  ~cMemMappedFile();
  cMemMappedFile(const cMemMappedFile&) = delete;
  cMemMappedFile& operator=(const cMemMappedFile&) = delete;

  std::string FileMapName;
  // Size in bytes given to the mapping when this object creates it. An
  // existing mapping is used at its real size.
  int32_t filesize = kDefaultSize;

  int32_t WritePos() const { return write_pos_; }
  // Offset of the last text (or, for a long text, its last piece) written.
  int32_t LastWritePos() const { return last_write_pos_; }
  // Characters in that last piece.
  int32_t LastWriteLength() const { return last_write_length_; }

  // Makes sure the named mapping exists, and keeps it for as long as this
  // object lives. -1: it existed already; -2: it was created now; -4: it
  // could neither be opened nor created (LastError() says why).
  int32_t CreateFile();

  // 0 written; -1 empty text; -4 no mapping could be opened or created;
  // -5 no view (or a mapping too small to hold a character).
  int32_t MemWrite(const std::string& text);
  int32_t MemWrite(const std::u16string& text);

  // Reads `length` characters at byte offset `pos`. 0 read; -1 length not
  // positive or no mapping of that name; -2 no view; -3 the range is not
  // inside the mapping (negative or odd offset, or it runs past the end).
  // On any error `text` is left unchanged.
  int32_t MemRead(int32_t pos, int32_t length, std::string& text);
  int32_t MemRead(int32_t pos, int32_t length, std::u16string& text);

  void MemClose();

  // What the last failing CreateFile or MemWrite could not do, and what to
  // do about it; empty after a success.
  const std::string& LastError() const { return last_error_; }

  // Share one write cursor with every other object of this mapping that
  // also shares it. Takes effect at the next write.
  void SetSharedCursor(bool shared) { shared_cursor_ = shared; }
  // Restart at offset 0 near this many bytes instead of near the end of the
  // mapping (0 = the mapping's size), for receivers that can only address
  // part of it. Long texts are then split into pieces of a quarter of it.
  void SetWriteLimit(int32_t bytes) { write_limit_ = bytes; }

 private:
  bool OpenForWrite(int32_t* error);
  bool WritePiece(const char16_t* chars, int32_t n);
  int32_t Limit() const;
  int32_t Reserve(int32_t n);
  void NoteOpenFailure(const char* what);

  platform::shm::SharedMemory mapping_;
  platform::shm::SharedMemory hold_;  // CreateFile's hold on the mapping
  int32_t write_pos_ = 0;
  int32_t last_write_pos_ = 0;
  int32_t last_write_length_ = 0;
  int32_t write_limit_ = 0;
  bool shared_cursor_ = false;
  std::string last_error_;
};

// UTF-8 <-> UTF-16 as the channel stores texts (platform/unicode.h).
using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

}  // namespace common
