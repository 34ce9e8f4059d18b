// File tests and whole-file reading, with byte-order-mark decoding.
//
// Texts are UTF-8. DecodeBOM turns UTF-16 file bytes into UTF-8 text and
// drops a UTF-8 mark; any other bytes pass unchanged.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Codes of DecodeBOM.
constexpr int32_t kEncodingPlain = 0;          // no mark (or a UTF-8 mark, removed)
constexpr int32_t kEncodingUtf16BE = 2;        // UTF-16 big-endian with mark
constexpr int32_t kEncodingUtf16BENoMark = 3;  // UTF-16 big-endian recognised without mark
constexpr int32_t kEncodingUtf16LE = 4;        // UTF-16 little-endian with mark

// True when the path (double quotes removed) names a file or folder.
bool FileExists(const std::string& path);
// True when the file can be opened for reading.
bool FileExistsW_(const std::string& path);
// True for a folder; false for the text "\\".
bool IsDirectory(const std::string& path);

// The whole file; *encoding gets the DecodeBOM code when `decode`, else 0
// (may be null). Empty when the file cannot be read.
std::string GetFileContents(const std::string& path, bool decode, int32_t* encoding,
                            const std::string& search);
// The file read in blocks of 4,096,000 bytes; with a search text only the
// blocks that contain it.
std::string GetFileContentsW(const std::string& path, bool decode, const std::string& search);
// Up to max_chars bytes of the file (0: all).
std::string ReadFileText(const std::string& path, int32_t max_chars, bool decode);

// Decodes raw file bytes in place; returns the encoding code.
int32_t DecodeBOM(std::string* text);

// UTF-16 code units (little-endian bytes) to UTF-8; unpaired surrogates
// become U+FFFD and an odd last byte is dropped.
std::string Utf16LEToUtf8(const std::string& bytes);

}  // namespace common
