#include "conman/qt/phones_view.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <string>

#include "common/lang_files.h"
#include "common/windows_misc.h"
#include "conman/phones_settings.h"
#include "conman/qt/phones_window.h"
#include "conman/qt/sample_phones.h"
#include "tests/support/temp_home.h"

namespace conman_qt {
namespace {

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
