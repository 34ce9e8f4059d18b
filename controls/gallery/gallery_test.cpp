/*
 * Tests the ov3gallery program in two ways. As a separate process, it checks argument handling,
 * exit codes 0, 1 and 2, the message printed without a display, and the PNG written by
 * --screenshot. In-process, it shows a GalleryWindow and checks that the window holds each control
 * in the states it displays, and that mouse clicks and Alt keys update its status text. The
 * in-process tests rely on the offscreen QApplication created in the test entry point.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <string>

#include "controls/gallery/gallery_window.h"
#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_button_bar3.h"
#include "controls/qt/ov_tool_tip3.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace gallery {
namespace {

using controls::ButtonLook;
using controls::ovButton3;
using controls::ovButtonBar3;
using controls::OVToolTip3;

// The program is looked up in the test binaries' folder, so it must be built alongside this test.
std::string Gallery() { return fltest::BinDir() + "/ov3gallery"; }

TEST(GalleryProgram, HelpAndBadArguments) {
  const fltest::ProgramResult help = fltest::RunProgram({Gallery(), "--help"});
  ASSERT_TRUE(help.finished);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: ov3gallery [--screenshot FILE.png]"), std::string::npos);

  // An unknown option and --screenshot with no file name are both usage errors: exit code 2 with
  // the usage text on stderr.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{Gallery(), "--bogus"}, {Gallery(), "--screenshot"}}) {
    const fltest::ProgramResult bad = fltest::RunProgram(args);
    ASSERT_TRUE(bad.finished);
    EXPECT_EQ(bad.exit_code, 2) << args.back();
    EXPECT_NE(bad.err.find("Usage:"), std::string::npos) << args.back();
  }
}

TEST(GalleryProgram, WithoutADisplayItSaysWhyInsteadOfAborting) {
  // env -u removes the Wayland display and the platform override, and DISPLAY is set empty, so no
  // display is reachable. The program must exit 1 with its explanation instead of aborting.
  const fltest::ProgramResult run = fltest::RunProgram(
      {"/usr/bin/env", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "DISPLAY=", Gallery()});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("ov3gallery: cannot show its window: "), std::string::npos) << run.err;
}

TEST(GalleryProgram, ScreenshotWritesThePngAndExits) {
  fltest::TempHome home;
  const std::string file = home.path() + "/gallery.png";
  const fltest::ProgramResult run = fltest::RunProgram({Gallery(), "--screenshot", file});
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const QImage image(QString::fromStdString(file));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 800);
  EXPECT_GE(image.height(), 600);
}

TEST(GalleryProgram, ScreenshotAtScaleTwoIsTwiceAsLarge) {
  fltest::TempHome home;
  const std::string one = home.path() + "/one.png";
  const std::string two = home.path() + "/two.png";
  ASSERT_EQ(fltest::RunProgram({Gallery(), "--screenshot", one}).exit_code, 0);
  // QT_SCALE_FACTOR=2 doubles the device pixels, so the second PNG should be about twice the first
  // in each direction.
  const fltest::ProgramResult run =
      fltest::RunProgram({"/usr/bin/env", "QT_SCALE_FACTOR=2", Gallery(), "--screenshot", two});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const QImage small(QString::fromStdString(one));
  const QImage large(QString::fromStdString(two));
  ASSERT_FALSE(small.isNull());
  ASSERT_FALSE(large.isNull());
  // Fonts may round differently; the layout in device-independent pixels
  // must not grow or shrink beyond that.
  EXPECT_NEAR(large.width(), 2 * small.width(), 16);
  EXPECT_NEAR(large.height(), 2 * small.height(), 16);
}

TEST(GalleryProgram, ScreenshotIntoAMissingFolderSaysWhatFailed) {
  fltest::TempHome home;
  // The missing folder is not created, so saving fails; the error names the full path and the exit
  // code is 1.
  const std::string file = home.path() + "/missing/gallery.png";
  const fltest::ProgramResult run = fltest::RunProgram({Gallery(), "--screenshot", file});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("cannot write " + file), std::string::npos) << run.err;
}

class GalleryWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // adjustSize before show gives the window its laid-out size. Waiting for exposure means the
    // children have real geometry before clicks are sent, and the ASSERT ends the test if the
    // window never appears.
    window_.adjustSize();
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  template <class Control>
  QList<Control*> All() const {
    return window_.findChildren<Control*>();
  }

  GalleryWindow window_;
};

TEST_F(GalleryWindowTest, ShowsEveryControlInItsStates) {
  const QList<ovButton3*> buttons = All<ovButton3>();
  int hovered = 0;
  int pressed = 0;
  int disabled = 0;
  int with_picture = 0;
  for (const ovButton3* b : buttons) {
    // A look counts only while it is held, so the tally covers controls pinned in that state.
    if (b->model().LookHeld() && b->model().Look() == ButtonLook::Hovered) ++hovered;
    if (b->model().LookHeld() && b->model().Look() == ButtonLook::Pressed) ++pressed;
    if (!b->Enabled()) ++disabled;
    if (b->model().PictureVisible()) ++with_picture;
  }
  EXPECT_GE(hovered, 2);  // with and without a base colour
  EXPECT_GE(pressed, 2);
  EXPECT_GE(disabled, 2);
  EXPECT_GE(with_picture, 5);  // alone and in the four arrangements

  bool vertical = false;
  bool hidden_button = false;
  bool separator = false;
  bool held_highlight = false;
  for (const ovButtonBar3* bar : All<ovButtonBar3>()) {
    vertical |= bar->Orientation() == controls::tOrientation::vert;
    held_highlight |= bar->model().HighlightHeld();
    for (int i = 0; i < bar->count(); ++i) {
      hidden_button |= !bar->Visible_(i);
      // A separator counts only if shown, since a separator directly after another is hidden.
      separator |= bar->model().Item(i).separator && bar->model().Item(i).shown;
    }
  }
  EXPECT_TRUE(vertical);
  EXPECT_TRUE(hidden_button);
  EXPECT_TRUE(separator);
  EXPECT_TRUE(held_highlight);
  EXPECT_GE(All<OVToolTip3>().size(), 3);
}

TEST_F(GalleryWindowTest, LiveControlsReportTheirClicks) {
  ovButton3* connect = nullptr;
  for (ovButton3* b : All<ovButton3>()) {
    // Matches the caption as stored, with its '&' marker.
    if (b->Caption() == "&Connect") connect = b;
  }
  ASSERT_NE(connect, nullptr);
  QTest::mouseClick(connect, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(window_.Status().toStdString(), "ovButton3 \"&Connect\": Click");

  ovButtonBar3* live = nullptr;
  for (ovButtonBar3* bar : All<ovButtonBar3>()) {
    // Takes the first bar that has buttons and no held highlight, since ButtonBar3 raises no click
    // while a highlight is held.
    if (!bar->model().HighlightHeld() && bar->count() > 0 && !live) live = bar;
  }
  ASSERT_NE(live, nullptr);
  QTest::mouseClick(live, Qt::LeftButton, Qt::NoModifier, live->ButtonRect(0).center());
  EXPECT_EQ(window_.Status().toStdString(), "ovButtonBar3: Click(0)");

  OVToolTip3* tip = All<OVToolTip3>().back();
  QTest::mouseClick(tip, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(window_.Status().toStdString(), "OVToolTip3: Click");
}

TEST_F(GalleryWindowTest, EveryAccessKeyShownClicksItsControl) {
  // Alt shortcuts reach the window only once it is active, so the test waits for activation first.
  window_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  struct Case {
    Qt::Key key;
    const char* status;
  };
  // Two controls with the same key would make Qt refuse both.
  for (const Case& c :
       {Case{Qt::Key_C, "ovButton3 \"&Connect\": Click"},
        Case{Qt::Key_S, "ovButton3 \"&Send\": Click"}, Case{Qt::Key_D, "ovButtonBar3: Click(0)"},
        Case{Qt::Key_H, "ovButtonBar3: Click(3)"}}) {
    // Each Alt press must leave the status of the control that has that access key; D and H reach
    // buttons 0 and 3 of a bar.
    QTest::keyClick(&window_, c.key, Qt::AltModifier);
    EXPECT_EQ(window_.Status().toStdString(), c.status);
  }
}

}  // namespace
}  // namespace gallery
