/*
 * Runs the translation against a language file written by the fixture. SetUp puts an English.lng
 * with CRLF lines into a temporary home's program folder and points the language lookup at it;
 * TearDown resets the loaded language. The tests cover which setter each control type gets,
 * control-array indexes, the extra key part, and controls left as designed when their key is
 * missing.
 */
#include "common/qt/translate_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <filesystem>
#include <fstream>

#include "common/lang_files.h"
#include "tests/support/temp_home.h"

namespace common {
namespace {

class TranslateFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LangFolders folders;
    folders.program_dir = home_.path() + "/bin";
    folders.system_language = "EN";
    std::filesystem::create_directories(folders.program_dir);
    std::ofstream(folders.program_dir + "/English.lng")
        << "[FormTest]\r\n"
           "FormTest=Test window\r\n"
           "LabelKey(4)=End\r\n"
           "LabelTip=Line one\\nLine two\r\n"
           "CheckSer=Serial ports|Probe the serial ports\r\n"
           "TextIgnores=COM1 COM2\r\n"
           "Plain=Only a tip\r\n"
           "mTestCom=&Test port\r\n"
           "mMore=More\r\n"
           "OVToolTip1(5)=Connecting ...\r\n";
    SetLangFoldersForTesting(folders);
  }
  void TearDown() override { ResetLangfile(); }

  fltest::TempHome home_;
};

TEST_F(TranslateFormTest, SetsCaptionsToolTipsTextsAndMenus) {
  QWidget form;
  form.setObjectName("FormTest");
  form.setWindowTitle("designed");
  auto* key = new QLabel("designed", &form);
  key->setObjectName("LabelKey");
  // Both labels share the objectName LabelKey; only the index property tells them apart, and only
  // index 4 is in the file.
  key->setProperty(kControlIndexProperty, 4);
  auto* other_key = new QLabel("designed", &form);
  other_key->setObjectName("LabelKey");
  other_key->setProperty(kControlIndexProperty, 3);
  auto* tip = new QLabel(&form);
  tip->setObjectName("LabelTip");
  auto* check = new QCheckBox("designed", &form);
  check->setObjectName("CheckSer");
  auto* text = new QLineEdit(&form);
  text->setObjectName("TextIgnores");
  // A bare QWidget has neither caption nor text, so its entry lands in the tool tip.
  auto* plain = new QWidget(&form);
  plain->setObjectName("Plain");
  auto* menu = new QMenu(&form);
  menu->setObjectName("mMore");
  QAction* action = menu->addAction("designed");
  action->setObjectName("mTestCom");

  TranslateForm(&form);

  EXPECT_EQ(form.windowTitle(), "Test window");
  EXPECT_EQ(key->text(), "End");
  EXPECT_EQ(other_key->text(), "designed");  // LabelKey(3) is not in the file
  // The file holds a backslash followed by n, and the label ends up with a real line break.
  EXPECT_EQ(tip->text(), "Line one\nLine two");
  EXPECT_EQ(check->text(), "Serial ports");
  EXPECT_EQ(check->toolTip(), "Probe the serial ports");
  EXPECT_EQ(text->text(), "COM1 COM2");
  EXPECT_EQ(plain->toolTip(), "Only a tip");
  EXPECT_EQ(menu->title(), "More");
  EXPECT_EQ(action->text(), "&Test port");
  // The action lives in a menu parented to the form, so its section is the form's name.
  EXPECT_EQ(LangSectionOf(action), "FormTest");
}

TEST_F(TranslateFormTest, ExtraKeyPartPicksASecondText) {
  QWidget form;
  form.setObjectName("FormTest");
  auto* status = new QLabel("designed", &form);
  status->setObjectName("OVToolTip1");
  TranslateControl(status, "5");
  EXPECT_EQ(status->text(), "Connecting ...");
  TranslateControl(status, "6");  // missing: unchanged
  EXPECT_EQ(status->text(), "Connecting ...");
}

}  // namespace
}  // namespace common
