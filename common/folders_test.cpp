/*
 * Tests GetSpecialFolder_ with its environment under control. HOME points into a temporary folder,
 * and the XDG variables and the common-files variable are cleared, so the defaults are
 * predictable. EnvGuard puts every variable back when a test ends. The tests check the default
 * paths, the overrides from the environment and from user-dirs.dirs, and the registry fall-back
 * for numbers the session does not know.
 */
#include "common/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/regedit.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

// Sets environment variables for one test and puts the old ones back.
class EnvGuard {
 public:
  // Only the first Set of a name saves its old value, so the destructor brings back what was there
  // before the test, not an earlier test value. A null value unsets the variable.
  void Set(const std::string& name, const char* value) {
    if (saved_.count(name) == 0) {
      const char* old = getenv(name.c_str());
      saved_[name] = old != nullptr ? std::make_pair(true, std::string(old))
                                    : std::make_pair(false, std::string());
    }
    if (value != nullptr) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  ~EnvGuard() {
    for (const auto& [name, old] : saved_) {
      if (old.first) {
        setenv(name.c_str(), old.second.c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // For each name, whether it was set before and what it was.
  std::map<std::string, std::pair<bool, std::string>> saved_;
};

class SpecialFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home_dir_ = home_.path() + "/user";
    // HOME moves into the temporary folder, so every default path is known.
    env_.Set("HOME", home_dir_.c_str());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS",
                             "FERNLINK_COMMON_FILES"}) {
      env_.Set(name, nullptr);
    }
  }
  fltest::TempHome home_;
  // Declared after home_, so it is destroyed first and HOME is restored before the temporary
  // folder goes away.
  EnvGuard env_;
  std::string home_dir_;
};

TEST_F(SpecialFolders, DefaultsFollowXdg) {
  const std::string h = home_dir_;
  const std::map<int32_t, std::string> cases = {
      {0, h + "/Desktop"},
      {5, h + "/Documents"},
      {13, h + "/Music"},
      {26, h + "/.config"},
      {28, h + "/.local/share"},
      {32, h + "/.cache"},
      {35, "/usr/local/share"},
      {39, h + "/Pictures"},
      {40, h},
      {7, h + "/.config/autostart"},
      {99, ""},
      {-1, ""},
  };
  for (const auto& [csidl, path] : cases) EXPECT_EQ(GetSpecialFolder_(csidl, false), path) << csidl;
  EXPECT_EQ(GetSpecialFolder_(26, true), h + "/.config/");
  EXPECT_EQ(GetSpecialFolder_(99, true), "");
  // 43 and 44 give the same non-empty path.
  EXPECT_EQ(GetSpecialFolder_(43, false), GetSpecialFolder_(44, false));
  EXPECT_NE(GetSpecialFolder_(43, false), "");
}

TEST_F(SpecialFolders, EnvironmentAndUserDirs) {
  // A trailing slash in XDG_CONFIG_HOME is dropped from the result.
  env_.Set("XDG_CONFIG_HOME", (home_.path() + "/cfg/").c_str());
  // A relative path is ignored, so the default under HOME is used.
  env_.Set("XDG_DATA_HOME", "relative/ignored");
  // Only the first entry of XDG_DATA_DIRS is used.
  env_.Set("XDG_DATA_DIRS", "/opt/share:/usr/share");
  env_.Set("FERNLINK_COMMON_FILES", "/opt/fernlink/common");
  std::filesystem::create_directories(home_.path() + "/cfg");
  // $HOME is expanded, an absolute path is taken as written, and a relative one is ignored so the
  // default stays.
  std::ofstream(home_.path() + "/cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                      << "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
                                                      << "XDG_MUSIC_DIR=\"relative\"\n";
  EXPECT_EQ(GetSpecialFolder_(26, false), home_.path() + "/cfg");
  EXPECT_EQ(GetSpecialFolder_(28, false), home_dir_ + "/.local/share");
  EXPECT_EQ(GetSpecialFolder_(35, false), "/opt/share");
  EXPECT_EQ(GetSpecialFolder_(43, true), "/opt/fernlink/common/");
  EXPECT_EQ(GetSpecialFolder_(0, false), home_dir_ + "/Schreibtisch");
  EXPECT_EQ(GetSpecialFolder_(5, false), "/data/docs");
  EXPECT_EQ(GetSpecialFolder_(13, false), home_dir_ + "/Music");
}

TEST_F(SpecialFolders, RegistryAnswersWhatTheSessionDoesNotKnow) {
  const std::string shell = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const std::string wow =
      "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // 6 is unknown to the session, so the answer comes only from the registry and is empty while no
  // value is set.
  EXPECT_EQ(GetSpecialFolder_(6, false), "");
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, wow, "Favorites", "/wow/lm"));
  // Each value written after this one outranks it: local machine under the plain key, then current
  // user.
  EXPECT_EQ(GetSpecialFolder_(6, false), "/wow/lm");
  ASSERT_TRUE(WriteRegValue(kHkeyLocalMachine, shell, "Favorites", "/lm"));
  EXPECT_EQ(GetSpecialFolder_(6, false), "/lm");
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, shell, "Favorites", "/cu"));
  EXPECT_EQ(GetSpecialFolder_(6, true), "/cu/");
  // A number without a value name has no fall-back.
  ASSERT_TRUE(WriteRegValue(kHkeyCurrentUser, shell, "Other", "/x"));
  // Another value under the key does not give 99 a fall-back, since 99 has no value name.
  EXPECT_EQ(GetSpecialFolder_(99, false), "");
}

}  // namespace
}  // namespace common
