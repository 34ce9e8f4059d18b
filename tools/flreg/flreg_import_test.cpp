// flreg's import takes text only, within limits, and all of it or nothing;
// every command fails when its output cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_path.h"
#include "tests/support/temp_home.h"
#include "tools/flreg/cli.h"
#include "tools/flreg/import_input.h"
#include "tools/flreg/reg_file.h"

namespace flreg {
namespace {

namespace reg = platform::registry;

constexpr const char* kHeader = "Fernlink Registry 1\n[HKCU\\X]\n";

// DeepKey(2) is "HKCU\\k\\k": `depth` levels below HKCU, each named k.
std::string DeepKey(size_t depth) {
  std::string key = "HKCU";
  for (size_t i = 0; i < depth; ++i) key += "\\k";
  return key;
}

// Columns count bytes from 1. In "v"="a then NUL, the NUL is the 7th byte; in the Latin-1 case,
// 0xf6 follows "v"="Gr at column 8. Every case must leave steps empty, so a failed parse yields no
// partial output.
TEST(FlregFile, RefusesInputThatIsNotTextOrTooBig) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // the start of the message
  } cases[] = {
      {"NUL byte", std::string(kHeader) + std::string("\"v\"=\"a\0b\"\n", 10),
       "line 3: a NUL byte at column 7: the input is not text"},
      {"control byte", std::string(kHeader) + "\"v\"=\"a\x01\"\n",
       "line 3: the control byte 0x01 at column 7: the input is not text"},
      {"Latin-1 byte",
       std::string(kHeader) + "\"v\"=\"Gr\xf6\xdf"
                              "e\"\n",
       "line 3: a byte that is not UTF-8 (0xf6) at column 8"},
      {"encoded surrogate", std::string(kHeader) + "\"v\"=\"\xed\xa0\x80\"\n",
       "line 3: a byte that is not UTF-8 (0xed) at column 6"},
      {"UTF-16 with byte order mark", std::string("\xff\xfe[\0H\0", 6),
       "line 1: the input is UTF-16 text"},
      {"line over the limit",
       std::string(kHeader) + "\"v\"=\"" + std::string(kMaxLineBytes, 'a') + "\"\n",
       "line 3: longer than 1048576 bytes"},
      {"key deeper than the store takes", "[" + DeepKey(reg::kMaxKeyDepth + 1) + "]\n",
       "line 1: the key is 513 levels deep; the most is 512"},
      {"key name over 255 bytes", "[HKCU\\" + std::string(256, 'n') + "]\n",
       "line 1: a key name is 256 bytes long; the most is 255"},
      {"key name with NUL", "[HKCU\\a%00b]\n", "line 1: a key name holds a NUL byte"},
  };
  for (const Case& c : cases) {
    std::vector<ImportStep> steps;
    std::string error;
    EXPECT_FALSE(ParseFile(c.text, &steps, &error)) << c.what;
    // Only the start of each message is compared, because messages may go on past what is listed.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.what;
    EXPECT_TRUE(steps.empty()) << c.what;
  }
}

// Input exactly at each limit is taken: a line of kMaxLineBytes bytes, a key kMaxKeyDepth levels
// deep, tabs around values and multibyte UTF-8.
TEST(FlregFile, TakesInputUpToTheLimits) {
  // `"v"="` and the closing quote add 6 bytes around the payload, so the line is exactly the
  // limit. The CR LF that follows does not count toward it.
  const std::string longest = "\"v\"=\"" + std::string(kMaxLineBytes - 6, 'a') + "\"";
  ASSERT_EQ(longest.size(), kMaxLineBytes);
  const std::string text = std::string(kHeader) + longest + "\r\n\"tab\"=\t\"x\ty\"\n[" +
                           DeepKey(reg::kMaxKeyDepth) + "]\n\"w\"=\"Größe ☎\"\n";
  std::vector<ImportStep> steps;
  std::string error;
  ASSERT_TRUE(ParseFile(text, &steps, &error)) << error;
  ASSERT_EQ(steps.size(), 5u);
  EXPECT_EQ(steps[1].value.data.size(), kMaxLineBytes - 6);
  EXPECT_EQ(steps[1].line, 3);
  EXPECT_EQ(steps[4].line, 6);
}

// Each test gets its own temporary home. Import goes through ParseArgs and Run as the program
// does, and Data reads a value of HKCU\X or returns "<missing>".
class FlregImport : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int Import(const std::string& file) {
    // Only err_ is cleared between imports; out_ keeps what it had.
    err_.str("");
    Command command;
    std::string error;
    if (!ParseArgs({"import", file}, &command, &error)) return kExitUsage;
    return flreg::Run(command, out_, err_);
  }
  std::string Data(const std::string& name) {
    reg::Value v;
    return reg::QueryValue(reg::kCurrentUser, "X", name, &v) == reg::kSuccess ? v.data
                                                                              : "<missing>";
  }

  fltest::TempHome home_;
  std::ostringstream out_;
  std::ostringstream err_;
};

// A step that the store refuses in the middle of a file leaves the store
// as it was before the import, and the message names the line.
TEST_F(FlregImport, FailureInTheMiddleChangesNothing) {
  // This preset value is one the file deletes, so the test can check that the deletion is undone.
  ASSERT_EQ(reg::SetValue(reg::kCurrentUser, "X", "kept", reg::kString, "old"), reg::kSuccess);
  const std::string file = WriteFile("bad.reg", std::string(kHeader) +
                                                    "\"new\"=\"1\"\n"
                                                    "\"kept\"=-\n"
                                                    "[-HKCU\\Gone]\n"
                                                    "[HKCU\\X\\Sub]\n"
                                                    "\"" +
                                                    std::string(reg::kMaxValueName + 1, 'n') +
                                                    "\"=\"name too long\"\n"
                                                    "[HKCU\\X]\n\"later\"=\"2\"\n");
  ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, "Gone"), reg::kSuccess);
  EXPECT_EQ(Import(file), kExitFailed);
  EXPECT_NE(err_.str().find("bad.reg: line 7: cannot set"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("nothing was imported"), std::string::npos) << err_.str();
  EXPECT_EQ(Data("kept"), "old");
  EXPECT_EQ(Data("new"), "<missing>");
  EXPECT_EQ(Data("later"), "<missing>");
  EXPECT_TRUE(reg::KeyExists(reg::kCurrentUser, "Gone"));
  EXPECT_FALSE(reg::KeyExists(reg::kCurrentUser, "X\\Sub"));
  // The same file without the bad line goes in whole.
  EXPECT_EQ(Import(WriteFile("good.reg",
                             std::string(kHeader) + "\"new\"=\"1\"\n\"kept\"=-\n[-HKCU\\Gone]\n")),
            kExitOk)
      << err_.str();
  EXPECT_EQ(Data("new"), "1");
  EXPECT_EQ(Data("kept"), "<missing>");
  EXPECT_FALSE(reg::KeyExists(reg::kCurrentUser, "Gone"));
}

// Each bad input must give the same message from ReadImportInput and from a full import, where it
// only gains the "flreg: " prefix.
TEST_F(FlregImport, InputThatCannotBeAFileIsRefused) {
  const std::string big = home_.path() + "/big.reg";
  {
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over kMaxImportBytes, made by ftruncate without writing 64 MiB of data.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxImportBytes) + 1), 0);  // sparse
    close(fd);
  }
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {home_.path(), home_.path() + " is a directory; give the file that flreg export wrote"},
      {big, big + " is larger than 64 MiB, the most import reads"},
      {"/nonexistent/file", "cannot read /nonexistent/file: No such file or directory"},
  };
  for (const Case& c : cases) {
    std::string text;
    std::string error;
    EXPECT_FALSE(ReadImportInput(c.file, &text, &error)) << c.file;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Import(c.file), kExitFailed) << c.file;
    EXPECT_EQ(err_.str(), "flreg: " + c.error + "\n");
  }
}

// Output that fails as soon as anything is written to it, as a full disk.
class FullBuffer : public std::streambuf {
 protected:
  // Both write paths set ENOSPC and report failure. With no buffer set, every write reaches them,
  // so CheckOutput can append the strerror text.
  int_type overflow(int_type) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = ENOSPC;
    return 0;
  }
};

// A single value query, a key query, export and help all depend on Run's final check to turn lost
// output into exit status 1.
TEST_F(FlregImport, CommandsFailWhenTheirOutputIsLost) {
  ASSERT_EQ(reg::SetValue(reg::kCurrentUser, "X", "v", reg::kString, "1"), reg::kSuccess);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", "HKCU\\X"}, {"query", "HKCU\\X"}, {"query", "HKCU\\X", "v"}, {"--help"}}) {
    FullBuffer full;
    std::ostream out(&full);
    std::ostringstream err;
    Command command;
    std::string error;
    ASSERT_TRUE(ParseArgs(args, &command, &error)) << error;
    EXPECT_EQ(flreg::Run(command, out, err), kExitFailed) << args[0];
    EXPECT_EQ(err.str().rfind("flreg: cannot write to standard output", 0), 0u) << err.str();
  }
}

// The real program, its standard output on /dev/full.
TEST_F(FlregImport, ProgramReportsAFullStandardOutput) {
  // Writes to /dev/full fail with ENOSPC, so the real program's message can be checked exactly.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  ASSERT_EQ(reg::SetValue(reg::kCurrentUser, "X", "v", reg::kString, "1"), reg::kSuccess);
  reg::CloseStore();
  const std::string flreg = fltest::BinDir() + "/flreg";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"export", "HKCU\\X"}, {"query", "HKCU\\X"}, {"--help"}}) {
    int err_pipe[2];
    ASSERT_EQ(pipe(err_pipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // In the child, stdout goes to /dev/full and stderr to the pipe. Statuses 99 and 98 mark setup
    // and exec failures, apart from flreg's 1.
    if (child == 0) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0 || dup2(full, STDOUT_FILENO) < 0 || dup2(err_pipe[1], STDERR_FILENO) < 0) {
        _exit(99);
      }
      std::vector<char*> argv{const_cast<char*>(flreg.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(flreg.c_str(), argv.data());
      _exit(98);
    }
    // The parent closes its write end so the read loop sees end-of-file once the child exits.
    close(err_pipe[1]);
    std::string err;
    char buf[256];
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) err.append(buf, n);
    close(err_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(status), kExitFailed) << args[0];
    EXPECT_EQ(err, "flreg: cannot write to standard output: No space left on device\n") << args[0];
  }
}

// A 300000-byte binary value exports and reads back, while a 400000-byte one would need a line
// longer than import accepts.
TEST_F(FlregImport, ExportRefusesWhatImportCouldNotReadBack) {
  ASSERT_EQ(reg::SetValue(reg::kCurrentUser, "X", "fits", reg::kBinary, std::string(300000, 'b')),
            reg::kSuccess);
  Command command;
  std::string error;
  ASSERT_TRUE(ParseArgs({"export", "HKCU\\X"}, &command, &error));
  ASSERT_EQ(flreg::Run(command, out_, err_), kExitOk) << err_.str();
  std::vector<ImportStep> steps;
  ASSERT_TRUE(ParseFile(out_.str(), &steps, &error)) << error;
  ASSERT_EQ(reg::SetValue(reg::kCurrentUser, "X", "huge", reg::kBinary, std::string(400000, 'b')),
            reg::kSuccess);
  out_.str("");
  // The refused export writes nothing to out_, not even part of the file.
  EXPECT_EQ(flreg::Run(command, out_, err_), kExitFailed);
  EXPECT_EQ(out_.str(), "");
  // The expected length comes from the same FormatValueLine the message reports on.
  const std::string line = FormatValueLine({"huge", reg::kBinary, std::string(400000, 'b')});
  EXPECT_EQ(err_.str(),
            "flreg: cannot export: the value \"huge\" in HKCU\\X would take a line of " +
                std::to_string(line.size()) + " bytes, more than import reads (1048576)\n");
}

}  // namespace
}  // namespace flreg
