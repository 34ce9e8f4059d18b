// The status window's Qt view over a real FormCommX (offscreen): what it
// shows, when it draws, and what its clicks and close box do to the model.
#include "commserver/qt/status_window_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "commserver/comm_server.h"
#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"
#include "platform/qt/qt_event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace commx {
namespace {

// Each test runs on the Qt event loop with a virtual clock, a private home and a fake serial port;
// the view maker records every window it creates as a QPointer, so a deleted window reads as null.
class StatusWindowViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::UseQtEventLoop());
    // The maker captures this fixture, so TearDown clears it before the fixture goes.
    FormCommX::SetViewMaker([this](FormCommX& form) -> std::unique_ptr<FormCommXView> {
      auto view = std::make_unique<StatusWindowView>(form);
      views.push_back(view->window());
      return view;
    });
    ServerEnv env;
    env.serial = &serial;
    server = std::make_unique<CommServer>(env);
    server->Start("1", false);
  }
  void TearDown() override {
    // The server goes first so its forms unload and their views detach before the maker is cleared
    // and the loop pumped.
    server.reset();
    FormCommX::SetViewMaker({});
    platform::Pump();  // the windows' deferred deletes
    platform::StopUsingQtEventLoop();
  }
  // Creates a port object on the given COM port and returns its window model, which has no view
  // until it is shown.
  FormCommX* NewPortWindow(int port) {
    covCommx* obj = server->CreatePortObject();
    obj->SetComPort(port);
    return obj->Window();
  }
  static QString LogOf(const FormCommX& form) {
    // Same CR LF to LF conversion as the view, so the model's log can be compared line for line
    // with the box.
    QString text = QString::fromUtf8(form.LogText().c_str());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
  }

  // Members are built in this order and destroyed in reverse, so the clock and home outlive the
  // serial port and server.
  fltest::ScopedVirtualClock clock;
  fltest::TempHome home;
  testing::FakeSerial serial;
  std::unique_ptr<CommServer> server;
  std::vector<QPointer<StatusWindow>> views;
};

TEST_F(StatusWindowViewTest, ShowsCaptionLogLampsAndLabelsOfTheModel) {
  FormCommX* form = NewPortWindow(3);
  // The view maker runs only when a form is first shown.
  EXPECT_TRUE(views.empty()) << "no window is drawn before it is shown";
  form->ShowWindows(true);
  ASSERT_EQ(views.size(), 1u);
  StatusWindow* window = views[0];
  form->SetCaption("COM3 - Sony Ericsson K800i [351234567890123]");
  form->AddText("Open Ok", true);
  form->AddText("> OK «", true);
  form->SetShapeStatus(ComState::kReceiving);
  form->Paint(Lamp::kMessage, kRed);
  form->LabelQueue = "2 3";
  form->LabelBaud = " 115200";
  // One pump runs the single deferred refresh that draws all the changes above.
  platform::Pump();

  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("COM3 - Sony Ericsson K800i [351234567890123]"));
  EXPECT_EQ(window->ShownLog(), LogOf(*form));
  EXPECT_TRUE(window->ShownLog().endsWith(QStringLiteral("> OK «")));
  EXPECT_EQ(window->ShownLamp(Lamp::kState), StateColour(ComState::kReceiving));
  EXPECT_EQ(window->ShownLamp(Lamp::kMessage), kRed);
  EXPECT_EQ(window->ShownLabel(QStringLiteral("LabelQueue")), QStringLiteral("2 3"));
  EXPECT_EQ(window->ShownLabel(QStringLiteral("LabelBaud")), QStringLiteral(" 115200"));
  EXPECT_EQ(window->ShownLabel(QStringLiteral("Labelhwnd")), QString::number(form->hwnd()));
  EXPECT_TRUE(window->Text1()->isReadOnly());
  // 4560 x 7305 twips at 15 twips a pixel.
  EXPECT_EQ(window->size(), QSize(304, 487));
}

TEST_F(StatusWindowViewTest, LogFollowsTheModelAcrossItsTrimAndStaysScrolledToTheEnd) {
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  StatusWindow* window = views.at(0);
  const std::string line(97, 'x');
  bool trimmed = false;
  // 400 lines of about 100 characters push the model past its log limit, so both the appending and
  // the rebuilding path of RefreshLog are taken.
  for (int i = 0; i < 400; ++i) {
    const size_t before = form->LogText().size();
    form->AddText(line + std::to_string(i), false);
    // A trim shows as the log getting shorter after an addition.
    trimmed = trimmed || form->LogText().size() < before;
    // Pumping every seventh line lets several additions, some across a trim, pile up between
    // refreshes.
    if (i % 7 == 0) {
      platform::Pump();
      ASSERT_EQ(window->ShownLog(), LogOf(*form)) << "after line " << i;
    }
  }
  EXPECT_TRUE(trimmed) << "the model never reached its limit";
  platform::Pump();
  EXPECT_EQ(window->ShownLog(), LogOf(*form));
  const QScrollBar* bar = window->Text1()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(StatusWindowViewTest, DrawsOnlyFromTheLoop) {
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  platform::Pump();
  StatusWindow* window = views.at(0);
  QSignalSpy shown(window, &StatusWindow::lampShown);
  // A tick that lights its lamp and puts it out without pumping draws nothing.
  form->Paint(Lamp::kQueueTick, kRed);
  form->Paint(Lamp::kQueueTick, kWhite);
  platform::Pump();
  // The only change drawn is design colour to white; red was never on screen because no refresh
  // ran between the two Paint calls.
  EXPECT_EQ(shown.count(), 1);  // white after the design colour, never red
  EXPECT_EQ(window->ShownLamp(Lamp::kQueueTick), kWhite);
  // One that pumps while lit shows red, then white.
  form->Paint(Lamp::kQueueTick, kRed);
  platform::Pump();
  form->Paint(Lamp::kQueueTick, kWhite);
  platform::Pump();
  ASSERT_EQ(shown.count(), 3);
  // Second emission's colour argument.
  EXPECT_EQ(shown.at(1).at(1).toUInt(), kRed);
  EXPECT_EQ(shown.at(2).at(1).toUInt(), kWhite);
}

TEST_F(StatusWindowViewTest, ShownWindowsStandSideBySideAndHideWithTheModel) {
  FormCommX* a = NewPortWindow(3);
  FormCommX* b = NewPortWindow(4);
  a->ShowWindows(true);
  b->ShowWindows(true);
  platform::Pump();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->pos().x(), TwipsToPixels(a->Left()));
  // 304 pixels is one window's width, so the second stands right next to the first.
  EXPECT_EQ(views[1]->pos().x(), views[0]->pos().x() + 304);
  b->ShowWindows(false);
  platform::Pump();
  EXPECT_FALSE(views[1]->isVisible());
  EXPECT_TRUE(views[0]->isVisible());
}

// The row of windows wraps at the edge of the screen the windows are on,
// not at the server's default width.
TEST_F(StatusWindowViewTest, ShownWindowsWrapAtTheRealScreensEdge) {
  const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
  ASSERT_LT(screen * kTwipsPerPixel, ServerEnv{}.screen_width)
      << "the test needs a screen narrower than the default";
  const int width = TwipsToPixels(FormCommX::kWidth);
  std::vector<FormCommX*> shown;
  // Until one is shown whose place (right of the others) lies past the edge.
  for (int port = 3; (static_cast<int>(shown.size()) - 1) * width <= screen; ++port) {
    shown.push_back(NewPortWindow(port));
    shown.back()->ShowWindows(true);
  }
  platform::Pump();
  EXPECT_EQ(shown.back()->Left(), 0) << "the window past the edge starts again at the left";
  EXPECT_EQ(views.back()->pos().x(), 0);
  // The one before it keeps its place in the row, at its index times the width.
  EXPECT_EQ(TwipsToPixels(shown[shown.size() - 2]->Left()),
            width * static_cast<int>(shown.size() - 2));
}

TEST_F(StatusWindowViewTest, CloseBoxAsksTheModelWhichOnlyHidesAPortWindow) {
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  platform::Pump();
  QPointer<StatusWindow> window = views.at(0);
  // close() delivers a close event, which the view ignores and hands to the model.
  window->close();
  platform::Pump();
  EXPECT_FALSE(form->Visible());
  EXPECT_TRUE(form->loaded());
  ASSERT_FALSE(window.isNull());
  EXPECT_FALSE(window->isVisible());
  form->ShowWindows(true);
  platform::Pump();
  // The same QPointer shows again: the view was neither deleted nor rebuilt.
  EXPECT_TRUE(window->isVisible()) << "the same view shows again";
}

TEST_F(StatusWindowViewTest, LabelClicksReachTheModel) {
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  platform::Pump();
  QPointer<StatusWindow> window = views.at(0);
  const auto label = [&](const char* name) {
    return window->findChild<QLabel*>(QString::fromLatin1(name));
  };
  // Armed before each click so the click's effect on the countdown can be seen.
  form->TimerClose.SetEnabled(true);
  QTest::mouseClick(label("LabelC"), Qt::LeftButton);
  EXPECT_FALSE(form->TimerClose.Enabled()) << "LabelC stops the close countdown";
  form->TimerClose.SetEnabled(true);
  QTest::mouseClick(label("LabelBaud"), Qt::LeftButton);
  EXPECT_FALSE(form->TimerClose.Enabled()) << "LabelBaud stops the close countdown";

  QTest::mouseClick(label("LabelQ"), Qt::LeftButton);
  EXPECT_FALSE(form->loaded()) << "LabelQ ends the port object and unloads its window";
  // The window survives its own click because its delete is deferred to the loop.
  ASSERT_FALSE(window.isNull()) << "deleted inside its own click";
  EXPECT_FALSE(window->isVisible());
  platform::Pump();
  EXPECT_TRUE(window.isNull()) << "the unloaded window's view was never deleted";
}

}  // namespace
}  // namespace commx

int main(int argc, char** argv) {
  // Set before QApplication is constructed so the tests draw without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
