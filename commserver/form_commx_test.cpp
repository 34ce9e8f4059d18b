// The status window model: its log, its placement and its state lamp.
#include "commserver/form_commx.h"

#include <gtest/gtest.h>

#include "commserver/comm_server.h"
#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace commx {
namespace {

// Each test gets a server started on a fake serial line. The screen is 2.5 window widths (11400
// twips), so three windows fit side by side and a fourth wraps.
class FormCommXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerEnv env;
    env.serial = &serial;
    env.screen_width = 5 * FormCommX::kWidth / 2;
    server = std::make_unique<CommServer>(env);
    server->Start("1", false);
  }
  FormCommX* NewPortWindow(int port) {
    // A port window is reached through the port object the server creates; the form is that
    // object's Window().
    covCommx* obj = server->CreatePortObject();
    obj->SetComPort(port);
    return obj->Window();
  }

  // Declared first so that it outlives the server, which runs on it.
  fltest::ScopedVirtualClock clock;
  fltest::TempHome home;
  testing::FakeSerial serial;
  std::unique_ptr<CommServer> server;
};

// Text added while hidden is dropped, not held back, so "before" stays missing even after the
// window is shown.
TEST_F(FormCommXTest, HiddenWindowKeepsNoLog) {
  FormCommX* form = NewPortWindow(3);
  form->AddText("before", true);
  EXPECT_EQ(form->LogText(), "");
  form->ShowWindows(true);
  form->AddText("after", true);
  EXPECT_NE(form->LogText().find("after"), std::string::npos);
  EXPECT_EQ(form->LogText().find("before"), std::string::npos);
}

// Each entry is 98 characters plus a 2-character separator, with no stamp. Once log plus entry
// reaches 32768, the log first gains the separator, then loses 999 characters, then gains the 98,
// giving before + 2 + 98 - 999.
TEST_F(FormCommXTest, LogDropsItsFirst999CharactersBeforeReaching32768) {
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  const std::string line(97, 'x');
  size_t longest = 0;
  bool trimmed = false;
  for (int i = 0; i < 1000; ++i) {
    const size_t before = form->LogText().size();
    form->AddText(line + std::to_string(i % 10), false);
    longest = std::max(longest, form->LogText().size());
    if (form->LogText().size() < before) {
      trimmed = true;
      EXPECT_EQ(form->LogText().size(), before + 2 + 98 - 999);
    }
  }
  EXPECT_TRUE(trimmed);
  // Trimming happens before the append, so the log never reaches the limit.
  EXPECT_LT(longest, FormCommX::kLogLimit);
}

// With a screen of 11400: a starts at 0, b at 4560 and c at 9120. d would start at 13680, which is
// past 11400, so d wraps to 0.
TEST_F(FormCommXTest, ShownWindowsLineUpAndWrapAtTheScreenEdge) {
  FormCommX* a = NewPortWindow(3);
  FormCommX* b = NewPortWindow(4);
  FormCommX* c = NewPortWindow(5);
  FormCommX* d = NewPortWindow(6);
  a->ShowWindows(true);
  b->ShowWindows(true);
  c->ShowWindows(true);
  EXPECT_EQ(b->Left(), a->Left() + FormCommX::kWidth);
  EXPECT_EQ(c->Left(), b->Left() + FormCommX::kWidth);
  d->ShowWindows(true);  // would start beyond the screen's right edge
  EXPECT_EQ(d->Left(), 0);
}

TEST_F(FormCommXTest, StateLampFollowsTheProbe) {
  // The fake phone answers after 50 ms. The 1 ms sampler runs only when the loop is pumped, and it
  // records each new colour of the state lamp.
  serial.phones[3] = testing::K800i({19200, 921600});
  serial.phones[3].reply_delay_ms = 50;
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  covCommx* obj = form->ovCommXObj;
  std::vector<uint32_t> seen;
  platform::FormTimer sampler([&] {
    if (seen.empty() || seen.back() != form->LampColour(Lamp::kState))
      seen.push_back(form->LampColour(Lamp::kState));
  });
  sampler.SetInterval(1);
  sampler.SetEnabled(true);
  // The form's own handle serves as the caller, so the connection indication has a live receiver
  // and "Send Con Ind" reaches the log.
  server->caller_hwnd = form->hwnd();  // someone alive to tell
  EXPECT_EQ(obj->CheckComm(ovcomm::CheckForce::kAlways), ovcomm::CheckResult::kIdentified);
  sampler.SetEnabled(false);
  EXPECT_EQ(form->LampColour(Lamp::kState), StateColour(ComState::kOpen));
  auto saw = [&](ComState state) {
    return std::find(seen.begin(), seen.end(), StateColour(state)) != seen.end();
  };
  // Only the receiving colour is required; states that are never pumped through cannot be sampled.
  EXPECT_TRUE(saw(ComState::kReceiving));  // the other states pass without a pump here
  EXPECT_NE(form->LogText().find("Send Con Ind"), std::string::npos);
  EXPECT_NE(form->Caption().find("Sony Ericsson K800i [351234567890123]"), std::string::npos);
}

// A view that writes down what it hears.
struct RecordingView : FormCommXView {
  // The alive flag goes true when the view is built and false when it is destroyed, so a test can
  // see when the window drops its view.
  RecordingView(std::vector<FormChange>* changes, bool* alive) : log_(changes), alive_(alive) {
    *alive_ = true;
  }
  ~RecordingView() override { *alive_ = false; }
  void Changed(FormChange what) override { log_->push_back(what); }
  std::vector<FormChange>* log_;
  bool* alive_;
};

class FormCommXViewTest : public FormCommXTest {
 protected:
  void SetUp() override {
    // The maker is installed before the server starts, so it applies to every window the fixture
    // makes.
    FormCommX::SetViewMaker([this](FormCommX& form) -> std::unique_ptr<FormCommXView> {
      made_for.push_back(&form);
      return std::make_unique<RecordingView>(&changes, &view_alive);
    });
    FormCommXTest::SetUp();
  }
  // The maker is process-wide, so it is emptied again; otherwise later tests would get recording
  // views pointing at freed members.
  void TearDown() override { FormCommX::SetViewMaker({}); }
  size_t Count(FormChange what) const {
    return static_cast<size_t>(std::count(changes.begin(), changes.end(), what));
  }

  std::vector<FormCommX*> made_for;
  std::vector<FormChange> changes;
  bool view_alive = false;
};

// No view exists while the window is hidden. The changes arrive in call order, hiding and showing
// again keeps the same view, and Unload destroys it.
TEST_F(FormCommXViewTest, AViewIsMadeWhenAWindowIsFirstShownAndHearsEveryChange) {
  FormCommX* form = NewPortWindow(3);
  form->AddText("hidden", true);
  EXPECT_TRUE(made_for.empty()) << "a hidden window needs no view";
  form->ShowWindows(true);
  ASSERT_EQ(made_for, std::vector<FormCommX*>{form});
  EXPECT_GE(Count(FormChange::kVisible), 1u);
  EXPECT_GE(Count(FormChange::kPlacement), 1u);
  changes.clear();
  form->AddText("shown", true);
  form->SetCaption("COM3");
  form->SetShapeStatus(ComState::kOpen);
  form->Paint(Lamp::kQueueTick, kRed);
  EXPECT_EQ(changes, (std::vector<FormChange>{FormChange::kLog, FormChange::kCaption,
                                              FormChange::kLamp, FormChange::kLamp}));
  form->ShowWindows(false);
  form->ShowWindows(true);
  EXPECT_EQ(made_for.size(), 1u) << "the view stays while the window is loaded";
  EXPECT_TRUE(view_alive);
  form->Unload();
  EXPECT_FALSE(view_alive) << "the view goes with the window";
}

TEST_F(FormCommXViewTest, AWindowWithoutAViewStaysAModel) {
  // A maker that returns null is still asked only once. The window goes on logging as a model
  // without a view.
  FormCommX::SetViewMaker([this](FormCommX& form) -> std::unique_ptr<FormCommXView> {
    made_for.push_back(&form);
    return nullptr;  // no display
  });
  FormCommX* form = NewPortWindow(3);
  form->ShowWindows(true);
  form->ShowWindows(false);
  form->ShowWindows(true);
  form->AddText("still logged", true);
  EXPECT_EQ(made_for.size(), 1u) << "asked once, not at every show";
  EXPECT_NE(form->LogText().find("still logged"), std::string::npos);
}

}  // namespace
}  // namespace commx
