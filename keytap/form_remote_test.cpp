/*
 * Tests FormRemote against a FakePhoneLink that logs every call and returns scripted results, with
 * a virtual clock so timers and the 30 s lock check can be stepped. The fixture wires the balloon,
 * fade and key-list hooks to plain fields, loads and shows the form, then pumps until the client
 * has started. List and Key feed one event and return only the calls it caused, and From cuts that
 * log at the connect request. The last two tests check the free functions ChooseInfo,
 * ColourSetGradient and LinkKindPicture directly.
 */
#include "keytap/form_remote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "keytap/fake_phone_link_test_support.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace keytap {
namespace {

// Phone records as the comm control reports them, fields split by '|'; the K800 sits on COM5,
// which is why its connect begins with "SelectPort 5". The fifth field matches the flags
// LinkKindPicture is tested with: 8196 is 0x2004, which gives picture 4, and the W910 item then
// shows picture 5.
const char* const kK800 = "COM5|Sony Ericsson|K800i|351234567890123|1|115200|3";
const char* const kW910UsbNoDriver = "COM0|Sony Ericsson|W910i||8196|0|3";
const char* const kFreeSlot = "COM0|||||0|0";
const char* const kNokia = "COM7|Nokia|6230i|351111111111111|1|115200|5";
const char* const kK810Bt = "COM0|Sony Ericsson|K810i|0012EE123456|8|0|3";

// The calls of one connect attempt to a serial phone, ending with the "AT" probe; a Bluetooth
// phone adds "SetTimeout 5000" after the first timeout.
const std::vector<std::string> kConnectCalls = {"SelectPort 5", "SetTimeout 1000",
                                                "SetCloseAfter 10", "Connect", "AT"};
// The preparation after a probe that answers; the lock query comes last, and a key that caused the
// connect has its command placed just before it.
const std::vector<std::string> kPreparation = {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"",
                                               "AT*EKEY=?", "AT+CLCK=\"CS\",2"};

// Concatenates the parts in the order given.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The arguments of one show_balloon call.
struct Shown {
  int32_t no, icon, count;
};

class FormRemoteTest : public ::testing::Test {
 protected:
  // Language files come from the source tree in English; the Windows version matters because
  // LinkKindPicture takes it (kind 2 gives picture 0 on 5.1 and 5 on 6). Several tests call
  // TearDown and SetUp again after replacing link_, so each step here must work twice.
  void SetUp() override {
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.source_lang_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    common::WinVersionNumber = 6.1F;
    // The hooks act as a balloon view: show sets the number on screen, close and fade clear it,
    // and fades are counted.
    hooks_.show_balloon = [this](int32_t no, int32_t icon, int32_t count) {
      balloons_.push_back({no, icon, count});
      on_screen_ = no;
    };
    hooks_.close_balloon = [this] { on_screen_ = 0; };
    hooks_.fade_balloon = [this] {
      ++fades_;
      on_screen_ = 0;
    };
    hooks_.balloon_on_screen = [this] { return on_screen_; };
    hooks_.adapt_to_key_list = [this](const std::string& list) { adapted_.push_back(list); };
    form_ = std::make_unique<FormRemote>(link_, hooks_);
    form_->Load();
    form_->SetVisible(true);
    // The client starts before any event arrives.
    ASSERT_TRUE(platform::PumpUntil([this] { return link_.starts > 0; }, 1000));
  }
  // The predicate never holds, so this pumps for the full time and lets due timers fire.
  static void Wait(int64_t ms) {
    platform::PumpUntil([] { return false; }, ms);
  }
  void TearDown() override {
    // The form goes first because it holds a reference to link_, which tests may overwrite before
    // SetUp runs again.
    form_.reset();
    common::ResetLangfile();
  }

  // The phone list arrives; returns the calls it caused.
  std::vector<std::string> List(const std::string& text) {
    // Clearing first leaves only the calls caused by this event.
    link_.calls.clear();
    form_->OnPhoneList(text);
    return link_.calls;
  }
  std::vector<std::string> Key(int32_t key, bool iskeyup = true) {
    link_.calls.clear();
    form_->SendKeyToPhone(key, iskeyup);
    return link_.calls;
  }
  // Only the calls from the connect request on (the unlinked Disconnect
  // before a first link is harmless and not of interest here).
  static std::vector<std::string> From(const std::vector<std::string>& calls,
                                       const std::string& first) {
    // The suffix from the first match on, or empty when the entry never occurs, so an empty result
    // shows that no connect was started.
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i] == first) return {calls.begin() + static_cast<std::ptrdiff_t>(i), calls.end()};
    }
    return {};
  }

  fltest::TempHome home_;
  // Virtual time starting at noon today; AdvanceVirtualClock moves it so the 30 s lock interval
  // can be crossed without waiting.
  fltest::ScopedVirtualClock clock_{fltest::TodayAt(12, 0, 0)};
  FakePhoneLink link_;
  FormRemoteHooks hooks_;
  std::unique_ptr<FormRemote> form_;
  std::vector<Shown> balloons_;
  std::vector<std::string> adapted_;
  int32_t on_screen_ = 0;
  int fades_ = 0;
};

TEST_F(FormRemoteTest, FirstListWithAK800ListsItAndConnects) {
  const std::vector<std::string> calls = List(kK800);
  ASSERT_EQ(form_->picker().items().size(), 1u);
  const PhoneItem& item = form_->picker().items()[0];
  EXPECT_EQ(item.key, "_0");
  EXPECT_EQ(item.text, "Sony Ericsson K800i");
  // Item pictures run one above LinkKindPicture: flags 1 give 6 there and 7 here.
  EXPECT_EQ(item.picture, 7);  // serial: picture 6
  EXPECT_EQ(form_->picker().combo().text, "Sony Ericsson K800i");
  EXPECT_FALSE(form_->picker().combo().italic);
  EXPECT_EQ(From(calls, "SelectPort 5"), Join({kConnectCalls, kPreparation}));
  EXPECT_EQ(form_->link_state(), LinkState::kConnected);
  EXPECT_EQ(form_->ConnectedPhone(), "Sony Ericsson K800i");
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected"),
            "Sony Ericsson K800i");
  EXPECT_EQ(form_->status_bar().text_no, kTextConnected);
  EXPECT_EQ(form_->colour_set(), kColoursConnected);
  ASSERT_EQ(balloons_.size(), 1u);
  EXPECT_EQ(balloons_[0].no, kBalloonLinkReady);
  EXPECT_EQ(balloons_[0].icon, kIconInformation);
  EXPECT_EQ(balloons_[0].count, 3);
}

// The free slot and the Nokia give no item; the W910 without a driver is listed in parentheses, is
// the only row, and is never connected.
TEST_F(FormRemoteTest, UnusablePhonesFreeSlotsAndOtherMakersAreHandledByTheirRules) {
  const std::vector<std::string> calls =
      List(std::string(kFreeSlot) + "\r\n" + kNokia + "\r\n" + kW910UsbNoDriver + "\r\n");
  ASSERT_EQ(form_->picker().items().size(), 1u);
  EXPECT_EQ(form_->picker().items()[0].text, "(Sony Ericsson W910i)");
  EXPECT_EQ(form_->picker().items()[0].picture, 5);  // USB without driver: 4
  EXPECT_EQ(form_->picker().rows().size(), 1u);
  EXPECT_TRUE(From(calls, "SelectPort 5").empty());
  EXPECT_TRUE(link_.sent.empty());
  EXPECT_EQ(form_->link_state(), LinkState::kIdle);
  EXPECT_EQ(form_->status_bar().text_no, kTextNoDriver);
  EXPECT_EQ(form_->colour_set(), kColoursNeedsSetup);
  EXPECT_EQ(form_->status_bar().tag, "1");
}

TEST_F(FormRemoteTest, AUsablePhoneArrivingAfterAnUnusableOneIsSelected) {
  List(kW910UsbNoDriver);
  const std::vector<std::string> calls = List(kK800);
  ASSERT_EQ(form_->picker().items().size(), 2u);
  EXPECT_EQ(form_->picker().items()[0].text, "(Sony Ericsson W910i)");
  EXPECT_EQ(form_->picker().SelectedText(), "Sony Ericsson K800i");
  EXPECT_EQ(From(calls, "SelectPort 5"), Join({kConnectCalls, kPreparation}));
}

// With a remembered phone the list only selects it; key 49, the character '1', then triggers the
// connect, and its AT*EKSE goes out between the key-list query and the lock query.
TEST_F(FormRemoteTest, RememberedPhoneDoesNotConnectUntilAKey) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected",
                                    "Sony Ericsson K800i"));
  EXPECT_TRUE(List(kK800).empty());
  EXPECT_EQ(form_->link_state(), LinkState::kIdle);
  EXPECT_EQ(form_->status_bar().text_no, kTextReady);
  const std::vector<std::string> calls = Key(49);
  EXPECT_EQ(From(calls, "SelectPort 5"),
            Join({kConnectCalls,
                  {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT*EKEY=?"},
                  {"AT*EKSE=49", "AT+CLCK=\"CS\",2"}}));
}

TEST_F(FormRemoteTest, RememberedPhoneConnectsWhenItsPortReportsIt) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected",
                                    "Sony Ericsson K800i"));
  List(kK800);
  link_.calls.clear();
  // Only a full record on a port that has an item starts a connect; the next two calls are
  // ignored.
  form_->OnPhoneConnected("COM9|Sony Ericsson|K800i|351234567890123|1|115200|3");
  EXPECT_TRUE(link_.calls.empty());                                       // no item on that port
  form_->OnPhoneConnected("COM5|Sony Ericsson|K800i|351234567890123|1");  // five fields
  EXPECT_TRUE(link_.calls.empty());
  form_->OnPhoneConnected(kK800);
  EXPECT_EQ(From(link_.calls, "SelectPort 5"), Join({kConnectCalls, kPreparation}));
}

// Key 37 with iskeyup is the left arrow, and without it the character '%'. Key 3 toggles the
// player state 1 then 0, key 22 sends nothing, and the echo box collects only what was sent.
TEST_F(FormRemoteTest, KeysAfterTheLinkGoStraightToThePhone) {
  List(kK800);
  EXPECT_EQ(Key(37), std::vector<std::string>{"AT+CKPD=\"<\""});
  EXPECT_EQ(Key(37, false), std::vector<std::string>{"AT*EKSE=37"});
  EXPECT_EQ(Key(3), std::vector<std::string>{"AT*SEAPP=\"application/SEMC.audioplayer\",1"});
  EXPECT_EQ(Key(3), std::vector<std::string>{"AT*SEAPP=\"application/SEMC.audioplayer\",0"});
  EXPECT_TRUE(Key(22).empty());
  EXPECT_TRUE(Key(0).empty());  // linked: connect only does nothing
  EXPECT_EQ(form_->echo().text(), "\u2190%{walkman}{walkman}");
}

TEST_F(FormRemoteTest, LockCheckUnlocksALockedKeypad) {
  struct Case {
    const char* answer;
    bool unlocks;
  };
  // A "+CLCK" answer of 1, matched regardless of case and spacing, is followed by the unlock
  // command; an answer of 0 leaves the query as the last call.
  for (const Case& c : {Case{"\r\n+CLCK: 1\r\n\r\nOK\r\n", true}, Case{"+clck:1\r\nOK", true},
                        Case{"\r\n+CLCK: 0\r\n\r\nOK\r\n", false}}) {
    SCOPED_TRACE(c.answer);
    // Each case rebuilds the fixture with a fresh fake and no remembered phone, so the list itself
    // connects.
    TearDown();
    balloons_.clear();
    common::DeleteRegValueOrKey(common::kHkeyCurrentUser, kKeytapKey, "selected");
    link_ = FakePhoneLink();
    link_.answers["AT+CLCK=\"CS\",2"] = {c.answer};
    SetUp();
    const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), c.unlocks ? "AT+CLCK=\"CS\",0" : "AT+CLCK=\"CS\",2");
  }
}

TEST_F(FormRemoteTest, LockIsCheckedAgainAfterThirtySeconds) {
  List(kK800);
  // 29 s after the link is under the 30 s interval, so the key goes out alone; 2 s more makes 31 s
  // and the lock is queried again.
  platform::AdvanceVirtualClock(29000);
  EXPECT_EQ(Key(49), std::vector<std::string>{"AT*EKSE=49"});
  platform::AdvanceVirtualClock(2000);
  EXPECT_EQ(Key(50), (std::vector<std::string>{"AT*EKSE=50", "AT+CLCK=\"CS\",2"}));
  // The check after a key does not restart the 30 s.
  EXPECT_EQ(Key(51), (std::vector<std::string>{"AT*EKSE=51", "AT+CLCK=\"CS\",2"}));
}

// Three ERROR answers to the character set query are followed by the rest of the preparation, not
// by a stop.
TEST_F(FormRemoteTest, CharacterSetIsTriedThreeTimesAndThePreparationGoesOn) {
  link_.answers["AT+CSCS=\"UTF-8\""] = {"\r\nERROR\r\n"};
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(calls, Join({kConnectCalls,
                         {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT+CSCS=\"UTF-8\"",
                          "AT+CSCS=\"UTF-8\"", "AT*EKEY=?", "AT+CLCK=\"CS\",2"}}));
}

TEST_F(FormRemoteTest, CharacterSetStopsAtTheFirstOk) {
  // ERROR then OK: the query stops after its second try.
  link_.answers["AT+CSCS=\"UTF-8\""] = {"ERROR", "OK"};
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AT+CSCS=\"UTF-8\""), 2);
}

TEST_F(FormRemoteTest, KeyListComesWithoutQuotesAndDecidesTheHangUpKey) {
  // The quotes are stripped before the list is stored and passed to the hook; the stripped text
  // contains ",E", so the hang-up key -8 sends the back event "E" instead of ":R".
  link_.answers["AT*EKEY=?"] = {"\r\n*EKEY: 1,(\"0\",\"E\",\":R\")\r\n\r\nOK\r\n"};
  List(kK800);
  EXPECT_EQ(form_->KeyList(), "\r\n*EKEY: 1,(0,E,:R)\r\n\r\nOK\r\n");
  ASSERT_EQ(adapted_.size(), 1u);
  EXPECT_EQ(adapted_[0], form_->KeyList());
  EXPECT_EQ(Key(-8), std::vector<std::string>{"AT*EKEY=1,\"E\",2"});
}

TEST_F(FormRemoteTest, HangUpAnsweredWithErrorFallsBackToTheRightSoftKey) {
  List(kK800);
  // The hang-up event answered with ERROR falls back to the right soft key "]"; an ordinary key
  // answered with ERROR gets no second command.
  link_.answers["AT*EKEY=1,\":R\",2"] = {"\r\nERROR\r\n"};
  EXPECT_EQ(Key(-8), (std::vector<std::string>{"AT*EKEY=1,\":R\",2", "AT+CKPD=\"]\""}));
  link_.answers["AT*EKSE=49"] = {"\r\nERROR\r\n"};
  EXPECT_EQ(Key(49), std::vector<std::string>{"AT*EKSE=49"});
}

TEST_F(FormRemoteTest, ConnectFailureShowsRedStatusAndBalloon2) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected",
                                    "Sony Ericsson K800i"));
  List(kK800);
  // With the phone remembered the list does not connect, so the key's connect meets result -7 and
  // stops after "Connect" without a probe.
  link_.connect_result = -7;
  const std::vector<std::string> calls = From(Key(49), "SelectPort 5");
  EXPECT_EQ(calls, (std::vector<std::string>{"SelectPort 5", "SetTimeout 1000", "SetCloseAfter 10",
                                             "Connect"}));
  EXPECT_EQ(form_->link_state(), LinkState::kIdle);
  EXPECT_EQ(form_->colour_set(), kColoursFailed);
  EXPECT_EQ(form_->status_bar().text_no, kTextFailed);
  ASSERT_EQ(balloons_.size(), 1u);
  EXPECT_EQ(balloons_[0].no, kBalloonConnectFailed);
  EXPECT_EQ(balloons_[0].icon, kIconExclamation);
  EXPECT_EQ(balloons_[0].count, 3);
}

TEST_F(FormRemoteTest, PortInUseShowsBalloon6WithoutLimit) {
  // kResultPortInUse swaps balloon 2 for balloon 6, and its count of -1 means no limit.
  link_.connect_result = kResultPortInUse;
  List(kK800);
  ASSERT_EQ(balloons_.size(), 1u);
  EXPECT_EQ(balloons_[0].no, kBalloonPortInUse);
  EXPECT_EQ(balloons_[0].count, -1);
}

TEST_F(FormRemoteTest, ConnectTimeoutIsRetriedOnce) {
  // The first Connect returns -16, the timeout result, and is tried once more; the second attempt
  // returns 0 and links.
  link_.connect_results = {-16, 0};
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Connect"), 2);
  EXPECT_EQ(form_->link_state(), LinkState::kConnected);
}

TEST_F(FormRemoteTest, NoAnswerToTheProbeReconnectsOnceThenGivesUp) {
  // An empty answer to "AT" disconnects and runs one more full attempt; when that probe fails too,
  // the connect stops.
  link_.answers["AT"] = {""};
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(calls, Join({kConnectCalls, {"Disconnect 1"}, kConnectCalls}));
  // A phone that answers nothing is shown as failed, never as connected.
  EXPECT_EQ(form_->link_state(), LinkState::kIdle);
  EXPECT_EQ(form_->colour_set(), kColoursFailed);
  EXPECT_EQ(form_->status_bar().text_no, kTextFailed);
}

TEST_F(FormRemoteTest, BluetoothPhoneGetsTheLongerTimeoutAndIsSelectedByAddress) {
  // A Bluetooth record is selected by its address; the timeout is set to 1000 and then raised to
  // 5000.
  const std::vector<std::string> calls = List(kK810Bt);
  EXPECT_EQ(From(calls, "SelectPort 0012EE123456"),
            Join({{"SelectPort 0012EE123456", "SetTimeout 1000", "SetTimeout 5000",
                   "SetCloseAfter 10", "Connect", "AT"},
                  kPreparation}));
  EXPECT_EQ(form_->picker().items()[0].picture, 3);  // Bluetooth: 2
}

TEST_F(FormRemoteTest, AFailedCommandReconnectsWithTheSameCommand) {
  List(kK800);
  // A send result of -20 leads to a full reconnect, and the same command is sent again in the
  // preparation, before the lock query.
  link_.send_results["AT*EKSE=49"] = {-20};
  const std::vector<std::string> calls = Key(49);
  EXPECT_EQ(calls, Join({{"AT*EKSE=49"},
                         kConnectCalls,
                         {"ATE0", "AT+CMEE=2", "AT+CSCS=\"UTF-8\"", "AT*EKEY=?", "AT*EKSE=49",
                          "AT+CLCK=\"CS\",2"}}));
}

TEST_F(FormRemoteTest, ACommandTimeoutIsSentOnceMore) {
  List(kK800);
  // -16 then 0: the timed-out command is sent once more without a reconnect.
  link_.send_results["AT*EKSE=49"] = {-16, 0};
  EXPECT_EQ(Key(49), (std::vector<std::string>{"AT*EKSE=49", "AT*EKSE=49"}));
}

TEST_F(FormRemoteTest, PhoneGoneRemovesItsItemAndLeavesThePlaceholder) {
  List(kK800);
  // The record given to OnPhoneDisconnected has five fields, unlike the connect records, and still
  // removes the item.
  form_->OnPortClosed();
  form_->OnPhoneDisconnected("COM5|Sony Ericsson|K800i|351234567890123|1");
  EXPECT_TRUE(form_->picker().items().empty());
  EXPECT_EQ(form_->picker().combo().text, "(no phone found yet)");
  EXPECT_TRUE(form_->picker().combo().italic);
  EXPECT_EQ(form_->picker().rows().size(), 1u);  // rows stay
  // Without an item a key sends nothing at all.
  EXPECT_TRUE(Key(49).empty());
  // The phone comes back: same row, connects again.
  const std::vector<std::string> calls = List(kK800);
  EXPECT_EQ(form_->picker().rows().size(), 1u);
  EXPECT_EQ(form_->picker().items()[0].key, "_0");
}

TEST_F(FormRemoteTest, ClosingWhileConnectingSendsNothingMore) {
  // Closing by the quit button from inside Connect: the log ends at "Connect" with two StopClient
  // calls, and nothing is sent to the phone.
  link_.on_connect = [this] { form_->Close(true); };
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(calls.back(), "Connect");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "StopClient"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "AT"), 0);
  EXPECT_TRUE(link_.sent.empty());
}

TEST_F(FormRemoteTest, AKeyDuringTheConnectGoesOutAsOverALinkWithoutASecondConnect) {
  bool pressed = false;
  // The nested key arrives while the link is connecting, so it is sent as over a link: its two
  // commands are logged before "Connect", and SelectPort occurs once.
  link_.on_connect = [&] {
    if (pressed) return;
    pressed = true;
    EXPECT_EQ(form_->link_state(), LinkState::kConnecting);
    form_->SendKeyToPhone('7', true);  // arrives while the first key connects
  };
  const std::vector<std::string> calls = From(List(kK800), "SelectPort 5");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "SelectPort 5"), 1);
  EXPECT_EQ(calls, Join({{"SelectPort 5", "SetTimeout 1000", "SetCloseAfter 10", "AT*EKSE=55",
                          "AT+CLCK=\"CS\",2", "Connect", "AT"},
                         kPreparation}));
}

TEST_F(FormRemoteTest, ClosedWindowStopsItsTimers) {
  // Closing by the close box stops every timer, so over 6 s there are no refreshes and
  // TimerStart's balloon never appears.
  form_->Close(false);
  const int refreshes = link_.refreshes;
  Wait(6000);
  EXPECT_EQ(link_.refreshes, refreshes);
  EXPECT_TRUE(balloons_.empty());  // TimerStart's warning never came
}

TEST_F(FormRemoteTest, ClosingDuringThePreparationStopsAtTheNextPause) {
  // Closing inside the preparation stops it after AT+CMEE=2, but the phone has already been
  // remembered in the registry.
  link_.on_send = [this](const std::string& cmd) {
    if (cmd == "AT+CMEE=2") form_->Close(false);
  };
  List(kK800);
  EXPECT_EQ(link_.sent, (std::vector<std::string>{"AT", "ATE0", "AT+CMEE=2"}));
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected"),
            "Sony Ericsson K800i");
}

TEST_F(FormRemoteTest, TimersStartTheClientRefreshAndWarnWithoutSonyEricsson) {
  // Without any phone list, the client is started once, TimerStart's tag is "2" after 100 ms, and
  // balloon 4 comes within 6 s. By then there are two refreshes, and one more after another 2.5 s.
  EXPECT_EQ(link_.starts, 1);
  Wait(100);
  EXPECT_EQ(form_->timer_start_tag(), "2");
  EXPECT_TRUE(balloons_.empty());
  platform::PumpUntil([this] { return !balloons_.empty(); }, 6000);
  ASSERT_EQ(balloons_.size(), 1u);
  EXPECT_EQ(balloons_[0].no, kBalloonNoSonyEricsson);
  EXPECT_EQ(link_.refreshes, 2);
  Wait(2500);
  EXPECT_EQ(link_.refreshes, 3);
  EXPECT_EQ(link_.starts, 1);
  EXPECT_FALSE(form_->echo().failure_shown());
}

TEST_F(FormRemoteTest, UnreachableCommServerIsShownInTheEchoBox) {
  TearDown();
  link_ = FakePhoneLink();
  // A start result of -21 makes the form show the comm-server failure in the echo box.
  link_.start_result = -21;
  SetUp();
  Wait(100);
  EXPECT_TRUE(form_->echo().failure_shown());
}

TEST_F(FormRemoteTest, TimerLEDBlinksWhileConnecting) {
  std::vector<int32_t> seen;
  // Sampling every 500 ms during the connect shows the colour set switching between idle and
  // connected on each step.
  link_.on_connect = [&] {
    for (int i = 0; i < 3; ++i) {
      Wait(500);
      seen.push_back(form_->colour_set());
    }
  };
  List(kK800);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
  for (int32_t s : seen) EXPECT_TRUE(s == kColoursIdle || s == kColoursConnected);
}

TEST_F(FormRemoteTest, BalloonsOfTheLinkFadeAtTheNextKey) {
  List(kK800);
  ASSERT_EQ(on_screen_, kBalloonLinkReady);
  Key(49);
  EXPECT_EQ(fades_, 1);
  // Balloon 3 fades at the next key; balloon 2 on screen is not faded.
  on_screen_ = kBalloonConnectFailed;
  Key(49);
  EXPECT_EQ(fades_, 1);  // balloon 2 stays
}

TEST_F(FormRemoteTest, ListClickOnAnotherPhoneDropsTheLink) {
  // Two usable phones: the first is linked and the second can then be clicked.
  List(std::string(kK800) + "\r\nCOM6|Sony Ericsson|W910i|359999999999999|1|115200|3");
  ASSERT_EQ(form_->picker().items().size(), 2u);
  ASSERT_EQ(form_->link_state(), LinkState::kConnected);
  link_.calls.clear();
  // The usable phones keep the order of arrival under each other: the
  // first item is selected and linked.
  EXPECT_EQ(form_->ConnectedPhone(), form_->picker().items()[0].text);
  const std::string other = form_->picker().items()[1].text;
  // The port is taken from the text so the check holds whichever W910 or K800 ends up second.
  const int32_t other_port = other == "Sony Ericsson W910i" ? 6 : 5;
  form_->OnListItemClick(1);
  ASSERT_FALSE(link_.calls.empty());
  EXPECT_EQ(link_.calls[0], "Disconnect");
  EXPECT_EQ(form_->link_state(), LinkState::kIdle);
  EXPECT_EQ(form_->picker().combo().text, other);
  // The next key links to the new phone.
  const std::vector<std::string> calls = Key(49);
  EXPECT_FALSE(From(calls, "SelectPort " + std::to_string(other_port)).empty());
  EXPECT_EQ(form_->ConnectedPhone(), other);
}

// Each case pairs flags and link state with the expected text and colour-set numbers; flags 4 give
// text 6 when linked and 42 when not, and a null row gives text 0. Colour set 9 has a gradient,
// set 5 has none.
TEST(StatusBar, InfoChoiceFollowsTheFirstRuleThatHolds) {
  struct Case {
    int32_t flags;
    bool linked;
    int32_t text, colours;
  } cases[] = {{0x2001, true, 1, 1}, {0x408, false, 2, 1}, {0x1008, true, 3, 4},
               {4, true, 6, 3},      {4, false, 42, 2},    {1, false, 4, 2}};
  for (const Case& c : cases) {
    PhoneRow row;
    row.Flags = c.flags;
    const InfoChoice info = ChooseInfo(&row, c.linked);
    EXPECT_EQ(info.text, c.text) << c.flags;
    EXPECT_EQ(info.colours, c.colours) << c.flags;
  }
  EXPECT_EQ(ChooseInfo(nullptr, true).text, 0);
  Gradient g;
  EXPECT_TRUE(ColourSetGradient(9, &g));
  EXPECT_EQ(g.top, 0xCE0014u);
  EXPECT_FALSE(ColourSetGradient(5, &g));
}

// The third argument is the Windows version. Kind 2 depends on it, and the 0x1000 bit turns
// 0x408's picture 8 into 7.
TEST(LinkKindPicture, ByKindAndFlags) {
  EXPECT_EQ(LinkKindPicture(1, 0, 6), 6);
  EXPECT_EQ(LinkKindPicture(2, 0, 5.1F), 0);
  EXPECT_EQ(LinkKindPicture(2, 0, 6), 5);
  EXPECT_EQ(LinkKindPicture(4, 0, 6), 1);
  EXPECT_EQ(LinkKindPicture(0x2004, 0, 6), 4);
  EXPECT_EQ(LinkKindPicture(8, 0, 6), 2);
  EXPECT_EQ(LinkKindPicture(0x408, 0, 6), 8);
  EXPECT_EQ(LinkKindPicture(0x1408, 0, 6), 7);
  EXPECT_EQ(LinkKindPicture(16, 3, 6), 3);
}

}  // namespace
}  // namespace keytap
