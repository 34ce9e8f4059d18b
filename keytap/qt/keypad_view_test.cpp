/*
 * Drives a shown KeypadView against a FakePhoneLink. The fixture loads FormRemote, feeds it a
 * one-phone list once the link has started, and then builds Macros, KeypadWindow and the view in
 * that order; each takes the earlier ones by reference. The tests click buttons or press keys and
 * compare the AT commands the fake link recorded. The record is cleared before each action, so
 * only that action's output is compared. Other tests check the phone box picture, key-list
 * adaptation, macro captions, echo formatting, the context menu, language-file texts, the about
 * box and the saved window geometry.
 */
#include "keytap/qt/keypad_view.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/qt/device_icons.h"
#include "common/regedit.h"
#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_tool_tip3.h"
#include "keytap/fake_phone_link_test_support.h"
#include "keytap/macros.h"
#include "keytap/qt/about_box.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace keytap {
namespace {

// One phone row in the form OnPhoneList takes, with its fields separated by "|". The phone-box
// test treats it as a serial-port phone (flags 1).
const char* const kK800 = "COM5|Sony Ericsson|K800i|351234567890123|1|115200|3";

class KeypadViewTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The language folders are set before the form and the view load their texts. program_dir points
  // into the temporary home and the system language is fixed to EN, so hints and captions come
  // from the source language folder in English.
  void SetUp() override {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    form_ = std::make_unique<FormRemote>(link_);
    form_->Load();
    form_->SetVisible(true);
    // The phone list is fed only after the link has started, pumping events for up to 1000 ms. The
    // connected state is asserted before anything is built on the form.
    ASSERT_TRUE(platform::PumpUntil([this] { return link_.starts > 0; }, 1000));
    form_->OnPhoneList(kK800);
    ASSERT_EQ(form_->link_state(), LinkState::kConnected);
    macros_ = std::make_unique<Macros>(*form_);
    macros_->Load();
    keypad_ = std::make_unique<KeypadWindow>(*form_, *macros_);
    view_ = std::make_unique<KeypadView>(*form_, *macros_, *keypad_);
    view_->show();
    // Traffic from setup is dropped, so each test sees only what its own actions send.
    link_.sent.clear();
  }
  // The view goes first, while the language state it used still exists. keypad_, macros_ and form_
  // are destroyed afterwards with the fixture, in reverse declaration order.
  void TearDown() override {
    view_.reset();
    common::ResetLangfile();
  }

  // Returns what the link received for this one click. An unknown name records a failure and
  // returns an empty list, so the caller's comparison also fails unless it expected nothing.
  std::vector<std::string> ClickKey(const QString& name) {
    link_.sent.clear();
    QAbstractButton* b = view_->KeyButtonNamed(name);
    if (!b) {
      ADD_FAILURE() << "no button " << name.toStdString();
      return {};
    }
    QTest::mouseClick(b, Qt::LeftButton);
    return link_.sent;
  }
  // Sends one key press to `target`, or to the view when none is given, and returns only the
  // commands it caused.
  std::vector<std::string> Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
                                 QWidget* target = nullptr) {
    link_.sent.clear();
    QTest::keyClick(target ? target : view_.get(), static_cast<Qt::Key>(key), mods);
    return link_.sent;
  }

  // Declared before the objects that use them, so the temporary home and the clock outlive the
  // form and the view.
  fltest::TempHome home_;
  // Time runs on a virtual clock set to 12:00:00 today, so timer-driven behaviour does not depend
  // on when the test runs.
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(12, 0, 0)};
  FakePhoneLink link_;
  std::unique_ptr<FormRemote> form_;
  std::unique_ptr<Macros> macros_;
  std::unique_ptr<KeypadWindow> keypad_;
  std::unique_ptr<KeypadView> view_;
};

using V = std::vector<std::string>;

// For every key, the button must exist, have a non-empty place inside the picture panel, and send
// exactly its command on one click. Arrows and side keys go as AT+CKPD characters, and Button(n)
// goes as AT*EKSE with an ASCII code. For example, Button(0) sends 48 ('0') and Button(10) sends
// 42 ('*').
TEST_F(KeypadViewTest, EveryKeyOfThePictureHasItsPlaceAndSendsItsCommand) {
  ASSERT_TRUE(view_->picture_error().isEmpty()) << view_->picture_error().toStdString();
  const struct {
    const char* button;
    V sent;
  } cases[] = {
      {"ButtonUp", V{"AT+CKPD=\"^\""}},     {"ButtonDown", V{"AT+CKPD=\"v\""}},
      {"ButtonLeft", V{"AT+CKPD=\"<\""}},   {"ButtonRight", V{"AT+CKPD=\">\""}},
      {"ButtonEnter", V{"AT+CKPD=\":J\""}}, {"ButtonL", V{"AT+CKPD=\"[\""}},
      {"ButtonR", V{"AT+CKPD=\"]\""}},      {"ButtonR3", V{"AT+CKPD=\"c\""}},
      {"ButtonVolUp", V{"AT+CKPD=\"u\""}},  {"ButtonVolDown", V{"AT+CKPD=\"d\""}},
      {"ButtonPower", V{"AT+CKPD=\"P\""}},  {"Button(0)", V{"AT*EKSE=48"}},
      {"Button(9)", V{"AT*EKSE=57"}},       {"Button(10)", V{"AT*EKSE=42"}},
      {"Button(11)", V{"AT*EKSE=35"}},
  };
  for (const auto& c : cases) {
    QAbstractButton* b = view_->KeyButtonNamed(QString::fromLatin1(c.button));
    ASSERT_NE(b, nullptr) << c.button;
    EXPECT_FALSE(b->geometry().isEmpty()) << c.button << " has no place in the picture";
    EXPECT_TRUE(view_->picture_panel()->rect().contains(b->geometry())) << c.button;
    EXPECT_EQ(ClickKey(QString::fromLatin1(c.button)), c.sent) << c.button;
  }
}

// Keys are caught at window level before any child control sees them. Up sends the navigation key,
// Ctrl+Up the volume-up key, A its lower-case code 97, and Shift+Return 13.
TEST_F(KeypadViewTest, KeysArePreviewedBeforeTheControls) {
  const QString before = view_->echo_box()->toPlainText();
  EXPECT_EQ(Press(Qt::Key_Up), V{"AT+CKPD=\"^\""});
  EXPECT_EQ(Press(Qt::Key_Up, Qt::ControlModifier), V{"AT+CKPD=\"u\""});
  EXPECT_EQ(Press(Qt::Key_A), V{"AT*EKSE=97"});
  EXPECT_EQ(Press(Qt::Key_Return, Qt::ShiftModifier), V{"AT*EKSE=13"});
  // A key given to a control of the window is the window's first.
  EXPECT_EQ(Press(Qt::Key_Down, Qt::NoModifier, view_->picture_panel()), V{"AT+CKPD=\"v\""});
  // Sync copies the form's echo into the echo box; only after it must the text have changed and
  // show the Up arrow.
  view_->Sync();
  EXPECT_NE(view_->echo_box()->toPlainText(), before);
  EXPECT_TRUE(view_->echo_box()->toPlainText().contains(QStringLiteral("\u2191")))
      << "the Up key is echoed as an arrow";
}

// The phone box is the exception: while it has focus, Up and Down move within the combo box and
// nothing reaches the link. The window must be active for the focus to take, hence the wait.
TEST_F(KeypadViewTest, UpInThePhoneBoxMovesThereAndSendsNothing) {
  view_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
  view_->phone_box()->setFocus();
  ASSERT_TRUE(view_->phone_box()->hasFocus());
  EXPECT_EQ(Press(Qt::Key_Up, Qt::NoModifier, view_->phone_box()), V{});
  EXPECT_EQ(Press(Qt::Key_Down, Qt::NoModifier, view_->phone_box()), V{});
}

// The one entry's 16-pixel icon must equal the serial-port picture and differ from the USB one. A
// wrong kind therefore fails even though both pictures exist.
TEST_F(KeypadViewTest, PhoneBoxShowsTheLinkKindsPicture) {
  QComboBox* box = view_->phone_box();
  ASSERT_EQ(box->count(), 1);
  const QImage shown = box->itemIcon(0).pixmap(16).toImage();
  ASSERT_FALSE(shown.isNull()) << "no picture beside the phone";
  // A phone on a serial port (flags 1): the serial port's picture.
  EXPECT_EQ(shown, common_qt::PhoneIcon(common::DeviceIcon::kSerial).pixmap(16).toImage());
  EXPECT_NE(shown, common_qt::PhoneIcon(common::DeviceIcon::kUsb).pixmap(16).toImage());
}

// Each printable clipboard character becomes its own AT*EKSE command, in order. The trailing CR
// and LF are dropped, so "ab\r\n" sends only 97 and 98.
TEST_F(KeypadViewTest, PasteSendsThePrintableCharactersOnly) {
  QGuiApplication::clipboard()->setText(QStringLiteral("ab\r\n"));
  EXPECT_EQ(Press(Qt::Key_V, Qt::ControlModifier), (V{"AT*EKSE=97", "AT*EKSE=98"}));
}

// The list is framed by commas. With ",s," ButtonL2 shows "+", and with ",:R," ButtonL3 becomes
// the back key, while ButtonLO stays hidden. The second list lacks ",s,", and ButtonL2 is hidden
// again, so each call redoes the adaptation rather than adding to it.
TEST_F(KeypadViewTest, KeyListAdaptsTheButtonsAndTheirHints) {
  view_->AdaptToKeyList(",s,:R,");
  EXPECT_TRUE(view_->KeyButtonNamed(QStringLiteral("ButtonL2"))->isVisibleTo(view_.get()));
  EXPECT_EQ(view_->KeyButtonNamed(QStringLiteral("ButtonL2"))->text(), QStringLiteral("+"));
  EXPECT_EQ(view_->KeyButtonNamed(QStringLiteral("ButtonL3"))->text(), QStringLiteral("\u21B6"))
      << "with \",:R\" listed the key under the dial key is the back key";
  EXPECT_FALSE(view_->KeyButtonNamed(QStringLiteral("ButtonLO"))->isVisibleTo(view_.get()));
  view_->AdaptToKeyList(",a,b,");
  EXPECT_FALSE(view_->KeyButtonNamed(QStringLiteral("ButtonL2"))->isVisibleTo(view_.get()))
      << "without \",s,\" the dial and back keys go";
}

// After Sync, each slot's trimmed button caption equals the model's caption, and the status bar's
// tool tip is the form's status text.
TEST_F(KeypadViewTest, MacroButtonsShowTheModelsCaptionsAndStateTheStatusBar) {
  view_->Sync();
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    EXPECT_EQ(view_->MacroButton(slot)->Caption().trimmed().toStdString(),
              macros_->buttons()[static_cast<size_t>(slot)].caption)
        << slot;
  }
  EXPECT_EQ(view_->status_bar()->ToolTip().toStdString(), form_->status_bar().text);
  // The form keeps its colour as 0xRRGGBB, while ColorTop holds red and blue swapped. For example,
  // 0x72DE56 is expected as 0x56DE72.
  EXPECT_EQ(view_->status_bar()->ColorTop(), ((form_->status_bar().colours.top & 0xFF) << 16) |
                                                 (form_->status_bar().colours.top & 0xFF00) |
                                                 ((form_->status_bar().colours.top >> 16) & 0xFF));
}

// The notice must be bold dark red, and the key echoed after it must return to normal weight and
// grey 80,80,80. Position 1 reads the notice's first character, and End reads the last key's
// format.
TEST_F(KeypadViewTest, CommServerFailureIsBoldDarkRedAndLaterKeysPlain) {
  form_->echo().ShowCommServerUnreachable();
  form_->echo().EchoKey("x");
  view_->Sync();
  QTextCursor at(view_->echo_box()->document());
  at.setPosition(1);
  EXPECT_EQ(at.charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(0x80, 0, 0));
  at.movePosition(QTextCursor::End);
  EXPECT_EQ(at.charFormat().fontWeight(), QFont::Normal) << "the key after the notice";
  EXPECT_EQ(at.charFormat().foreground().color(), QColor(80, 80, 80));
}

// Items are looked up by object name and triggered. Show connections must reach the link, and
// Check for update and About must reach the view's callbacks, each exactly once. The settings item
// exists but is hidden.
TEST_F(KeypadViewTest, ContextMenuItemsReachTheirHandlers) {
  int about = 0, update = 0;
  view_->on_about = [&] { ++about; };
  view_->on_check_update = [&] { ++update; };
  auto item = [this](const char* name) {
    for (QAction* a : view_->context_menu()->actions()) {
      if (a->objectName() == QLatin1String(name)) return a;
    }
    return static_cast<QAction*>(nullptr);
  };
  ASSERT_NE(item("mShowConnections"), nullptr);
  link_.calls.clear();
  item("mShowConnections")->trigger();
  EXPECT_EQ(link_.calls, V{"ShowConnections"});
  item("mCheckUpdate")->trigger();
  item("mAbout")->trigger();
  EXPECT_EQ(update, 1);
  EXPECT_EQ(about, 1);
  EXPECT_FALSE(item("mSettings")->isVisible()) << "the settings item is hidden";
}

// The hints are the LabelKey labels inside the picture panel; with EN they must include "Ins" and
// "Pause".
TEST_F(KeypadViewTest, HintsBesideTheKeysComeFromTheLanguageFile) {
  QStringList hints;
  for (const QLabel* label :
       view_->picture_panel()->findChildren<QLabel*>(QStringLiteral("LabelKey"))) {
    hints << label->text();
  }
  EXPECT_TRUE(hints.contains(QStringLiteral("Ins"))) << hints.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(hints.contains(QStringLiteral("Pause")));
}

// The view is destroyed and the language state reset before DE is chosen, and the view is then
// rebuilt to read the new texts. A missing button yields "(missing)", so the failure shows a
// readable value.
TEST_F(KeypadViewTest, OwnButtonsTakeTheirCaptionsFromTheLanguageFile) {
  view_.reset();
  common::ResetLangfile();
  common::LangFolders folders;
  folders.program_dir = home_.path() + "/nolang";
  folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
  folders.system_language = "DE";
  common::SetLangFoldersForTesting(folders);
  view_ = std::make_unique<KeypadView>(*form_, *macros_, *keypad_);
  const auto caption = [this](const char* name) {
    const auto* button = view_->findChild<controls::ovButton3*>(QString::fromLatin1(name));
    return button == nullptr ? std::string("(missing)") : button->Caption().trimmed().toStdString();
  };
  EXPECT_EQ(caption("ovButtonQuit"), "Schließen");
  EXPECT_EQ(caption("ovButton1"), "Menü");
}

// Links are caught through open_link instead of being opened. Clicking Label3, Label5 and Label7
// must open the product page, the mail address and the home page, in that order. The labels show
// the version and build from the constants in links.h.
TEST_F(KeypadViewTest, AboutBoxShowsVersionAndBuildAndOpensItsLinks) {
  AboutBox about(view_.get());
  std::vector<std::string> opened;
  about.open_link = [&](const QString& target) { opened.push_back(target.toStdString()); };
  EXPECT_EQ(about.version_label()->text(), QStringLiteral("Version 0.9.0   (beta)"));
  EXPECT_EQ(about.build_label()->text(), QStringLiteral("Build 202"));
  for (const char* name : {"Label3", "Label5", "Label7"}) {
    auto* label = about.findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    QTest::mouseClick(label, Qt::LeftButton);
  }
  EXPECT_EQ(opened, (V{"https://www.orvale.example/keytap.html", "mailto:support@orvale.example",
                       "https://www.orvale.example/"}));
}

// Closing stores the size in twips (600 pixels become 600 * kTwipsPerPixel) and takes x from the
// frame rather than the client area. It also starts the form's closing down. A view built
// afterwards reads the size back as 600 by 700.
TEST_F(KeypadViewTest, ClosingKeepsSizeAndPositionForTheNextStart) {
  view_->resize(600, 700);
  view_->move(120, 80);
  view_->close();
  auto value = [](const char* name) {
    return common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, name);
  };
  EXPECT_EQ(value("cx"), std::to_string(600 * kTwipsPerPixel));
  EXPECT_EQ(value("cy"), std::to_string(700 * kTwipsPerPixel));
  EXPECT_EQ(value("x"), std::to_string(view_->frameGeometry().x() * kTwipsPerPixel));
  EXPECT_TRUE(form_->ClosingDown());

  KeypadWindow keypad(*form_, *macros_);
  KeypadView again(*form_, *macros_, keypad);
  EXPECT_EQ(again.size(), QSize(600, 700));
}

}  // namespace
}  // namespace keytap
