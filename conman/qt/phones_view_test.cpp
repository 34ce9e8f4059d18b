#include "conman/qt/phones_view.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <cstdlib>
#include <string>

#include "common/lang_files.h"
#include "common/windows_misc.h"
#include "conman/phones_settings.h"
#include "conman/qt/phones_gui.h"
#include "conman/qt/phones_window.h"
#include "conman/qt/sample_phones.h"
#include "tests/support/temp_home.h"

namespace conman_qt {
namespace {

// Sets an environment variable for one scope, or unsets it (null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

TEST(PhonesGui, ADisplayIsOnlyReachableWhenItAnswers) {
  struct Case {
    const char* platform;
    const char* display;
    bool reachable;
    const char* reason_part;
  };
  const Case cases[] = {
      {"offscreen", nullptr, true, ""},
      {nullptr, nullptr, false, "no DISPLAY"},
      // No X server listens on this display number.
      {nullptr, ":1917", false, "does not answer"},
      {"xcb", ":1917", false, "does not answer"},
      {"wayland", ":0", false, "not supported"},
  };
  for (const Case& c : cases) {
    const ScopedEnv platform("QT_QPA_PLATFORM", c.platform);
    const ScopedEnv display("DISPLAY", c.display);
    std::string why_not;
    EXPECT_EQ(DisplayReachable(&why_not), c.reachable)
        << (c.platform ? c.platform : "-") << " " << (c.display ? c.display : "-");
    EXPECT_NE(why_not.find(c.reason_part), std::string::npos) << why_not;
  }
}

class PhonesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    common::WinVersionNumber = 6.3F;
    host_.AddOneOfEach();
    model_.SetHost(&host_);
  }
  void TearDown() override {
    model_.Unload();
    common::ResetLangfile();
  }

  fltest::TempHome home_;
  SamplePhonesHost host_;
  conman::PhonesWindowModel model_;
};

TEST_F(PhonesViewTest, WindowIsMadeWhenFirstShownAndGoesWithTheModel) {
  PhonesView view(model_);
  EXPECT_EQ(view.window(), nullptr);
  model_.Hide();  // 1443 on a window never loaded: loaded hidden, nothing drawn
  EXPECT_EQ(view.window(), nullptr);
  model_.Show();  // 1442
  ASSERT_NE(view.window(), nullptr);
  EXPECT_TRUE(view.window()->isVisible());
  EXPECT_EQ(view.window()->list()->topLevelItemCount(), 8);
  // A refresh of the table reaches the drawn list.
  host_.table.Clear(0);
  model_.Refresh(host_.table);
  EXPECT_EQ(view.window()->list()->topLevelItemCount(), 7);
  model_.Hide();
  ASSERT_NE(view.window(), nullptr);
  EXPECT_FALSE(view.window()->isVisible());
  model_.Show();
  EXPECT_TRUE(view.window()->isVisible());
  // Closing by the user unloads the model; the window goes.
  view.window()->close();
  EXPECT_FALSE(model_.loaded());
  EXPECT_EQ(view.window(), nullptr);
  // Shown again: a new window over the new form.
  model_.Show();
  ASSERT_NE(view.window(), nullptr);
  EXPECT_EQ(&view.window()->form(), model_.form());
}

}  // namespace
}  // namespace conman_qt
