// The client library's channels: texts stay readable after their writer
// went, and a channel that cannot be had is reported with its reason before
// anything is asked of a server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/message_inbox.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/shared_memory.h"
#include "platform/testing/tiny_tmpfs.h"
#include "platform/window.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

namespace commctrl {
namespace {

namespace shm = platform::shm;

constexpr int64_t kWaitMs = 10000;
const std::u16string kAnswer = u"\r\n+CGMI: Sony Ericsson\r\n\r\nOK\r\n";

std::optional<int32_t> RefOfLastWrite(const common::cMemMappedFile& writer) {
  return ovcomm::PackTextRef(static_cast<uint32_t>(writer.LastWritePos()),
                             static_cast<uint32_t>(writer.LastWriteLength()));
}

// Writes `text` into the channel from a child process that then exits, as a
// comm server that ends right after its last answer. The reference, or
// nullopt when the child failed.
std::optional<int32_t> WriteFromAProcessThatEnds(const std::string& channel,
                                                 const std::u16string& text) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    int32_t ref = 0;
    {
      const auto writer = ovcomm::OpenMessageChannel(channel);
      if (writer->MemWrite(text) == 0) ref = RefOfLastWrite(*writer).value_or(0);
    }
    const bool sent = write(pipe_fds[1], &ref, sizeof ref) == static_cast<ssize_t>(sizeof ref);
    exit(sent && ref != 0 ? 0 : 1);  // a normal exit: its mappings are let go
  }
  close(pipe_fds[1]);
  int32_t ref = 0;
  const bool got = read(pipe_fds[0], &ref, sizeof ref) == static_cast<ssize_t>(sizeof ref);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return ref;
}

// Writes `text` through a channel object of this process that is closed
// right after.
std::optional<int32_t> WriteAndClose(const std::string& channel, const std::u16string& text) {
  const auto writer = ovcomm::OpenMessageChannel(channel);
  if (writer->MemWrite(text) != 0) return std::nullopt;
  const std::optional<int32_t> ref = RefOfLastWrite(*writer);
  writer->MemClose();
  return ref;
}

struct GoneWriter {
  const char* name;
  std::function<std::optional<int32_t>(const std::string&, const std::u16string&)> write;
};

TEST(InboxChannel, TextsStayReadableAfterTheirWriterWent) {
  const GoneWriter cases[] = {
      {"the writer's process ended", WriteFromAProcessThatEnds},
      {"the writer closed its channel", WriteAndClose},
  };
  for (const GoneWriter& c : cases) {
    SCOPED_TRACE(c.name);
    fltest::TempHome home;
    Inbox inbox;
    ASSERT_TRUE(inbox.Open("Fernlink test inbox"));
    const std::string channel = ovcomm::ClientOutChannel(inbox.hwnd());
    ASSERT_EQ(inbox.SetChannel(channel), 0) << inbox.channel_error();
    // Two texts, each announced after its writer went: the second shows
    // that the channel stays open between reads as well.
    for (const std::u16string& text : {kAnswer, std::u16string(u"\r\nOK\r\n")}) {
      const std::optional<int32_t> ref = c.write(channel, text);
      ASSERT_TRUE(ref.has_value());
      ASSERT_TRUE(platform::PostMessage(inbox.hwnd(), ovcomm::WM_ovCommReceiveCfm, 0, *ref));
      const std::optional<Received> r = inbox.WaitFor(ovcomm::WM_ovCommReceiveCfm, kWaitMs);
      ASSERT_TRUE(r.has_value());
      EXPECT_TRUE(r->has_text);
      EXPECT_EQ(r->text, text);
    }
    // The inbox lets the channel go when it goes.
    EXPECT_TRUE(shm::Exists(channel));
    inbox.Close();
    EXPECT_FALSE(shm::Exists(channel));
    EXPECT_EQ(shm::CountSessionObjects(), 0);
  }
}

TEST(InboxChannel, ReadsOnlyThroughTheChannelSet) {
  fltest::TempHome home;
  Inbox inbox;
  ASSERT_TRUE(inbox.Open("Fernlink test inbox"));
  std::u16string text = u"unchanged";
  EXPECT_FALSE(inbox.ReadText(0x10000, &text)) << "no channel set yet";
  ASSERT_EQ(inbox.SetChannel(ovcomm::ClientOutChannel(inbox.hwnd())), 0);
  // 32767 characters at offset 0xFFFE run past the 64 KiB a reference
  // addresses but stay inside the mapping; 0x7FFF0001 is an odd offset.
  EXPECT_TRUE(inbox.ReadText(static_cast<platform::LPARAM>(0x7FFF0000 | 0xFFFE), &text));
  EXPECT_FALSE(inbox.ReadText(static_cast<platform::LPARAM>(0x00010001), &text));
  // Setting the same channel again keeps it; another one replaces it.
  ASSERT_EQ(inbox.SetChannel(ovcomm::ClientOutChannel(inbox.hwnd())), 0);
  EXPECT_EQ(shm::CountSessionObjects(), 1);
  ASSERT_EQ(inbox.SetChannel(ovcomm::kMainChannel), 0);
  EXPECT_FALSE(shm::Exists(ovcomm::ClientOutChannel(inbox.hwnd())));
  EXPECT_TRUE(shm::Exists(ovcomm::kMainChannel));
}

// A plain folder as the object directory while it lives.
class ObjectFolder {
 public:
  explicit ObjectFolder(const std::string& dir) : dir_(dir) {
    if (mkdir(dir_.c_str(), 0700) == 0) shm::SetObjectDirectory(dir_);
  }
  ~ObjectFolder() { shm::SetObjectDirectory(""); }
  ObjectFolder(const ObjectFolder&) = delete;
  ObjectFolder& operator=(const ObjectFolder&) = delete;

 private:
  std::string dir_;
};

// Puts an object of another user where the session's mapping `name` goes.
// False (with *why) when this process may not give a file away.
bool PlantForeignObject(const std::string& name, std::string* why) {
  const std::string path = shm::ObjectDirectory() + shm::ObjectName(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = path + ": " + strerror(errno);
    return false;
  }
  const bool given = fchown(fd, fltest::SpareUid(1), fltest::SpareUid(1)) == 0;
  *why = given ? "" : std::string("cannot give a file to another user: ") + strerror(errno);
  close(fd);
  return given;
}

// What the caller and a client say when their channels cannot be had: the
// reason, before a server is started or asked anything.
void ExpectChannelsRefused(const std::string& expected, bool check_client) {
  Inbox inbox;
  ASSERT_TRUE(inbox.Open("Fernlink test inbox"));
  EXPECT_EQ(inbox.SetChannel(ovcomm::kMainChannel), ovcomm::kErrOpenFailed);
  EXPECT_EQ(inbox.channel_error(), expected);
  std::u16string text;
  EXPECT_FALSE(inbox.ReadText(0x10000, &text));

  CommServerCaller caller;
  std::string error;
  EXPECT_EQ(caller.Start(kWaitMs, &error, "/bin/true"), ovcomm::kErrOpenFailed);
  EXPECT_EQ(error, expected);
  EXPECT_EQ(caller.pid(), 0) << "no server is started that could tell nobody anything";
  EXPECT_EQ(caller.hwnd(), 0);

  if (!check_client) return;
  CommPortClient client;
  EXPECT_EQ(client.Attach(inbox.hwnd(), kWaitMs), ovcomm::kErrOpenFailed);
  EXPECT_EQ(client.last_error(), expected);
  EXPECT_EQ(client.hwnd(), 0);
  EXPECT_EQ(client.port_window(), 0);
  platform::Pump();
  EXPECT_TRUE(inbox.messages().empty()) << "the port window was asked nothing";
}

TEST(ClientChannels, AFullObjectDirectoryIsNamed) {
  fltest::TempHome home;
  shm::testing::TinyObjectDirectory tiny;  // 64 KiB: no room for a channel
  if (!tiny.ok()) GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
  ExpectChannelsRefused("no space left for the shared-memory channel: " + tiny.dir() + " is full",
                        true);
  EXPECT_EQ(shm::CountSessionObjects(), 0);
}

TEST(ClientChannels, ANameTakenByAnotherUserIsNamed) {
  fltest::TempHome home;
  ObjectFolder folder(home.path() + "/shm");
  std::string why;
  if (!PlantForeignObject(ovcomm::kMainChannel, &why)) GTEST_SKIP() << why;
  ExpectChannelsRefused("the shared-memory name " + shm::ObjectDirectory() +
                            shm::ObjectName(ovcomm::kMainChannel) +
                            " is taken by another user; the channel \"ovCommMain\" cannot be "
                            "used until that object is removed",
                        false);
}

}  // namespace
}  // namespace commctrl
