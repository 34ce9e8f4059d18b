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

TEST_F(FormCommXTest, HiddenWindowKeepsNoLog) {
  FormCommX* form = NewPortWindow(3);
  form->AddText("before", true);
  EXPECT_EQ(form->LogText(), "");
  form->ShowWindows(true);
  form->AddText("after", true);
  EXPECT_NE(form->LogText().find("after"), std::string::npos);
  EXPECT_EQ(form->LogText().find("before"), std::string::npos);
}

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
  EXPECT_LT(longest, FormCommX::kLogLimit);
}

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
  server->caller_hwnd = form->hwnd();  // someone alive to tell
  EXPECT_EQ(obj->CheckComm(ovcomm::CheckForce::kAlways), ovcomm::CheckResult::kIdentified);
  sampler.SetEnabled(false);
  EXPECT_EQ(form->LampColour(Lamp::kState), StateColour(ComState::kOpen));
  auto saw = [&](ComState state) {
    return std::find(seen.begin(), seen.end(), StateColour(state)) != seen.end();
  };
  EXPECT_TRUE(saw(ComState::kReceiving));  // the other states pass without a pump here
  EXPECT_NE(form->LogText().find("Send Con Ind"), std::string::npos);
  EXPECT_NE(form->Caption().find("Sony Ericsson K800i [351234567890123]"), std::string::npos);
}

}  // namespace
}  // namespace commx
