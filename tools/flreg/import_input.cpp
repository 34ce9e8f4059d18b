/*
 * Reads the whole of import's input into one string, from a named file or from standard input when
 * the name is "-". ReadImportInput first refuses a directory through fstat, then ReadAll pulls
 * chunks until end of file and stops with an error once the total would pass kMaxImportBytes.
 * Every failure fills `error` with a message that names the input. A file opened here is closed
 * whether reading succeeds or not.
 */
#include "tools/flreg/import_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/flreg/reg_file.h"

namespace flreg {
namespace {

constexpr size_t kChunk = 64 * 1024;

// `text` is cleared first; on failure it keeps whatever was read before the error.
bool ReadAll(int fd, const std::string& name, std::string* text, std::string* error) {
  text->clear();
  char buf[kChunk];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried instead of being reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + name + ": " + std::strerror(errno);
      return false;
    }
    // A read of zero bytes is end of file and the only successful exit.
    if (n == 0) return true;
    // Checked before appending, so `text` never grows past kMaxImportBytes. The message turns
    // bytes into MiB with >> 20.
    if (text->size() + static_cast<size_t>(n) > kMaxImportBytes) {
      *error = name + " is larger than " + std::to_string(kMaxImportBytes >> 20) +
               " MiB, the most import reads";
      return false;
    }
    text->append(buf, static_cast<size_t>(n));
  }
}

// Checked before reading, so a directory gets its own message instead of a read error.
bool NotADirectory(int fd, const std::string& name, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *error = "cannot read " + name + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = name + " is a directory; give the file that flreg export wrote";
    return false;
  }
  return true;
}

}  // namespace

bool ReadImportInput(const std::string& file, std::string* text, std::string* error) {
  // Standard input is read in place and never closed.
  if (file == "-") {
    return NotADirectory(STDIN_FILENO, "standard input", error) &&
           ReadAll(STDIN_FILENO, "standard input", text, error);
  }
  // O_CLOEXEC keeps the descriptor from passing into programs this process may exec.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + file + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = NotADirectory(fd, file, error) && ReadAll(fd, file, text, error);
  close(fd);
  return ok;
}

}  // namespace flreg
