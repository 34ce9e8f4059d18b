/*
 * Checks the link helpers without starting anything. ChooseOpener runs over a table of targets and
 * handler paths. For FindUpdater, updaters are added to temporary folders from the last searched
 * to the first, so each new file must win over the one before.
 */
#include "keytap/qt/links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_home.h"

namespace keytap {
namespace {

TEST(KeytapLinks, MailAddressesGoToTheMailHandlerOthersToTheDesktopOpener) {
  const struct {
    const char* target;
    const char* xdg_email;
    const char* program;
  } cases[] = {
      {"mailto:support@orvale.example", "/usr/bin/xdg-email", "/usr/bin/xdg-email"},
      {"mailto:support@orvale.example", "", ""},  // no mail handler: the desktop opener
      {"https://www.orvale.example/", "/usr/bin/xdg-email", ""},
      {"/home/u/manual.pdf", "/usr/bin/xdg-email", ""},
  };
  for (const auto& c : cases) {
    const OpenCommand o = ChooseOpener(c.target, c.xdg_email);
    EXPECT_EQ(o.program, c.program) << c.target;
    // Arguments are checked only when a program was chosen; with the desktop opener they go
    // unused.
    if (!o.program.empty()) {
      EXPECT_EQ(o.args, std::vector<std::string>{c.target});
    }
  }
}

// Each step adds an updater to a folder searched earlier, so the result moves from the family
// folder to common files and then to the program folder. The files get mode 0755 because
// IsExecutable requires execute permission.
TEST(KeytapLinks, UpdaterIsLookedForInOrderAndGivenProductVersionAndPage) {
  fltest::TempHome home;
  namespace fs = std::filesystem;
  const std::string program = home.path() + "/bin";
  const std::string common = home.path() + "/common";
  const std::string family = home.path() + "/family";
  for (const std::string& d : {program, common + "/Orvale", family}) fs::create_directories(d);
  auto make = [](const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\n";
    chmod(path.c_str(), 0755);
  };
  EXPECT_EQ(FindUpdater(program, common, family), "") << "none installed: nothing to start";
  make(family + "/ovUpdater");
  EXPECT_EQ(FindUpdater(program, common, family), family + "/ovUpdater");
  make(common + "/Orvale/ovUpdater");
  EXPECT_EQ(FindUpdater(program, common, family), common + "/Orvale/ovUpdater");
  make(program + "/ovUpdater");
  EXPECT_EQ(FindUpdater(program, common, family), program + "/ovUpdater");
  EXPECT_EQ(UpdaterArgs(), (std::vector<std::string>{"Fernlink Keytap", "0.9.0",
                                                     "https://www.orvale.example/keytap.html"}));
}

}  // namespace
}  // namespace keytap
