/*
 * Runs whole LineDiscipline sessions against a simulated phone and checks both what the program
 * reads and which lines reach the phone. Drive feeds writes one at a time, answers each due
 * command at once, then drains output_. The table covers framing, echo and refusals, and the other
 * tests cover ordering, bounds, Reset and unsolicited lines.
 */
#include "commctrl/bridge/line_discipline.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bridge {
namespace {

// A phone with its echo on, as the comm server passes its answers on.
std::optional<std::string> EchoingPhone(const std::string& line) {
  // Keyed by the exact line sent; any other line gets a plain OK.
  static const std::map<std::string, std::string> answers = {
      {"AT+CGMI", "\r\nSony Ericsson\r\n\r\nOK\r\n"},
      {"AT+CGMM", "\r\nK800i\r\n\r\nOK\r\n"},
      // The comm server stops reading at the final result: its line end may
      // not have come yet.
      {"AT+CSQ", "\r\n+CSQ: 19,99\r\n\r\nOK"},
      {"AT+FAIL", "\r\nERROR\r\n"},
  };
  const auto it = answers.find(line);
  // Each answer opens with the command and a CR, the echo that WithoutEcho takes off.
  return line + "\r" + (it != answers.end() ? it->second : "\r\nOK\r\n");
}

struct Outcome {
  std::string output;              // what the program reads
  std::vector<std::string> phone;  // the lines the phone got
};

// Feeds the writes one by one, answering each line that goes to the phone.
Outcome Drive(LineDiscipline& d, const std::vector<std::string>& writes,
              std::optional<std::string> (*phone)(const std::string&) = EchoingPhone) {
  Outcome o;
  for (const std::string& w : writes) {
    d.Feed(w);
    // Answering inside the loop lets lines queued behind a phone line run before the next write.
    while (const std::optional<std::string> line = d.TakeCommand()) {
      o.phone.push_back(*line);
      d.CommandAnswered(phone(*line));
    }
  }
  // Draining only at the end checks the order in which output_ kept echoes, answers and local
  // results.
  while (!d.output().empty()) {
    o.output += d.output().Next();
    d.output().Consume(d.output().Next().size());
  }
  return o;
}

struct Case {
  const char* name;
  std::vector<std::string> writes;
  std::string output;
  std::vector<std::string> phone;
};

TEST(LineDiscipline, FramingEchoAndWhatReachesThePhone) {
  // kMaxLineChars + 10 characters before the CR: too long, so it is answered ERROR without being
  // parsed.
  const std::string long_line = "AT+CMGW=\"" + std::string(kMaxLineChars, '1') + "\"\r";
  // Traced for "quiet mode": ATE0Q1 is echoed live and its OK dropped, AT+CGMM gets
  // "\r\nK800i\r\n" with no result, and the closing "\r\nOK\r\n" answers ATQ0, typed unechoed. For
  // "numeric results": "ATV0E0\r" is the live echo and "0\r" its OK, then come "Sony
  // Ericsson\r\n0\r" and "4\r" for AT+FAIL.
  const Case cases[] = {
      {"echo on by default",
       {"AT+CGMI\r"},
       "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n",
       {"AT+CGMI"}},
      {"echo off for this program only: ATE0 never reaches the phone",
       {"ATE0\r", "AT+CGMI\r"},
       "ATE0\r\r\nOK\r\n\r\nSony Ericsson\r\n\r\nOK\r\n",
       {"AT+CGMI"}},
      // ATE1 itself is typed with the echo off.
      {"echo on again",
       {"ATE0\r", "ATE1\r", "AT\r"},
       "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n",
       {"AT"}},
      {"a command split across several writes",
       {"A", "T+C", "GM", "I", "\r"},
       "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n",
       {"AT+CGMI"}},
      {"several lines in one write, answered in order",
       {"ATE0\rAT+CGMI\r"},
       "ATE0\r\r\nOK\r\n\r\nSony Ericsson\r\n\r\nOK\r\n",
       {"AT+CGMI"}},
      {"CR LF line ends",
       {"ATE0\r\nAT+CGMM\r\n"},
       "ATE0\r\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n",
       {"AT+CGMM"}},
      {"a line longer than a request may be",
       {"ATE0\r", long_line},
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n",
       {}},
      {"binary garbage", {"ATE0\r", "\x01\xff\xfe\x80zz\r"}, "ATE0\r\r\nOK\r\n\r\nERROR\r\n", {}},
      {"a control byte inside a command",
       {"ATE0\r", std::string("AT\0I\r", 5)},
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n",
       {}},
      {"text that is no AT command", {"ATE0\r", "hello\r"}, "ATE0\r\r\nOK\r\n\r\nERROR\r\n", {}},
      {"empty lines are ignored", {"ATE0\r", "\r\r\n\r"}, "ATE0\r\r\nOK\r\n", {}},
      {"+++ is refused at once, without CR",
       {"ATE0\r", "+++"},
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n",
       {}},
      {"ESC throws the line away",
       {"ATE0\r", "AT+CG\x1b", "AT+CGMM\r"},
       "ATE0\r\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n",
       {"AT+CGMM"}},
      {"backspace takes a character back",
       {"ATE0\r", "AT+CGMX\bI\r"},
       "ATE0\r\r\nOK\r\n\r\nSony Ericsson\r\n\r\nOK\r\n",
       {"AT+CGMI"}},
      {"A/ repeats the last line",
       {"ATE0\r", "AT+CGMM\r", "A/"},
       "ATE0\r\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n",
       {"AT+CGMM", "AT+CGMM"}},
      {"numeric results (ATV0) for this program",
       {"ATV0E0\r", "AT+CGMI\r", "AT+FAIL\r"},
       "ATV0E0\r0\rSony Ericsson\r\n0\r4\r",
       {"AT+CGMI", "AT+FAIL"}},
      {"quiet mode (ATQ1)",
       {"ATE0Q1\r", "AT+CGMM\r", "ATQ0\r"},
       "ATE0Q1\r\r\nK800i\r\n\r\nOK\r\n",
       {"AT+CGMM"}},
      {"ATZ gives this program its echo back",
       {"ATE0V0\r", "ATZ\r", "AT\r"},
       "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n",
       {"AT"}},
      {"mixed line: the setting here, the rest to the phone",
       {"ATE0+CMEE=1\r", "AT+CGMM\r"},
       "ATE0+CMEE=1\r\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n",
       {"AT+CMEE=1", "AT+CGMM"}},
      {"a data call is refused, a voice call goes",
       {"ATE0\r", "ATD123\r", "ATD123;\r"},
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n",
       {"ATD123;"}},
      {"AT+CMUX and a baud rate",
       {"ATE0\r", "AT+CMUX=0\r", "AT+IPR=9600\r"},
       "ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\nOK\r\n",
       {}},
      {"the final result's line end is completed",
       {"ATE0\r", "AT+CSQ\r"},
       "ATE0\r\r\nOK\r\n\r\n+CSQ: 19,99\r\n\r\nOK\r\n",
       {"AT+CSQ"}},
  };
  // A fresh instance per case, so no case's settings reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineDiscipline d;
    const Outcome o = Drive(d, c.writes);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.phone, c.phone);
  }
}

TEST(LineDiscipline, APhoneThatDoesNotEchoIsEchoedHereAndAFailedRequestIsAnError) {
  LineDiscipline d;
  // A phone without echo: WithoutEcho strips nothing, and the echo the program sees is the live
  // echo made here.
  const Outcome quiet = Drive(d, {"AT+CGMM\r"}, [](const std::string&) {
    return std::optional<std::string>("\r\nK800i\r\n\r\nOK\r\n");
  });
  EXPECT_EQ(quiet.output, "AT+CGMM\r\r\nK800i\r\n\r\nOK\r\n");
  // Same instance, echo still on: the nullopt answer shows as ERROR after the live echo.
  const Outcome failed =
      Drive(d, {"AT+CGMM\r"}, [](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(failed.output, "AT+CGMM\r\r\nERROR\r\n");
}

TEST(LineDiscipline, LinesWrittenWhileOneIsOutWaitTheirTurn) {
  LineDiscipline d;
  // Only AT+CGMI is echoed live; the other two arrive while it waits, so their echoes are stored.
  d.Feed("AT+CGMI\rATE0\rAT+CGMM\r");
  const std::optional<std::string> first = d.TakeCommand();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "AT+CGMI");
  EXPECT_FALSE(d.TakeCommand());  // one at a time
  // This answer lets ATE0 run: its stored echo shows while echo is still on, then echo is off, so
  // AT+CGMM's stored echo never shows.
  d.CommandAnswered(EchoingPhone(*first));
  const std::optional<std::string> second = d.TakeCommand();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "AT+CGMM");
  d.CommandAnswered(EchoingPhone(*second));
  std::string out;
  while (!d.output().empty()) {
    out += d.output().Next();
    d.output().Consume(d.output().Next().size());
  }
  // ATE0 took effect after the first answer, before the second.
  EXPECT_EQ(out, "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\nATE0\r\r\nOK\r\n\r\nK800i\r\n\r\nOK\r\n");
}

TEST(LineDiscipline, AProgramThatWritesWithoutWaitingIsBounded) {
  LineDiscipline d;
  std::string many;
  for (size_t i = 0; i < 3 * kMaxWaitingLines; ++i) many += "AT+CGMI\r";
  d.Feed(many);
  // 48 lines, none taken: 16 wait, 32 are dropped, and only those 16 reach the phone.
  EXPECT_EQ(d.dropped_lines(), 2 * kMaxWaitingLines);
  size_t sent = 0;
  while (const auto line = d.TakeCommand()) {
    ++sent;
    d.CommandAnswered(EchoingPhone(*line));
  }
  EXPECT_EQ(sent, kMaxWaitingLines);
}

TEST(LineDiscipline, AProgramThatNeverReadsKeepsABoundedOutput) {
  LineDiscipline d;
  // About 1 KB an answer, 2000 times: far past kMaxPendingOutput, so old pieces must be dropped.
  const std::string big = "\r\n" + std::string(1000, 'x') + "\r\n\r\nOK\r\n";
  for (int i = 0; i < 2000; ++i) {
    d.Feed("AT+BIG\r");
    while (const auto line = d.TakeCommand()) d.CommandAnswered(*line + "\r" + big);
  }
  EXPECT_LE(d.output().bytes(), kMaxPendingOutput);
  EXPECT_GT(d.output().dropped_bytes(), 0u);
}

TEST(LineDiscipline, TheNextProgramStartsAfresh) {
  LineDiscipline d;
  // ATE0V0 runs at once; "AT+CG" stays a partial line, so nothing is due.
  d.Feed("ATE0V0\rAT+CG");
  ASSERT_FALSE(d.TakeCommand());
  d.Reset();
  EXPECT_EQ(d.settings(), ProgramSettings{});
  EXPECT_TRUE(d.output().empty());
  // Echo is on again and the partial line is gone: "MI" is echoed live and refused as no AT
  // command.
  const Outcome o = Drive(d, {"MI\r", "AT\r"});
  // The half line of the program before is gone: "MI" alone is no command.
  EXPECT_EQ(o.output, "MI\r\r\nERROR\r\nAT\r\r\nOK\r\n");
}

TEST(LineDiscipline, AnAnswerForAProgramThatLeftIsDropped) {
  LineDiscipline d;
  d.Feed("AT+CGMI\r");
  const auto line = d.TakeCommand();
  ASSERT_TRUE(line);
  // Reset while AT+CGMI is out marks it kLocal.
  d.Reset();
  d.CommandAnswered(EchoingPhone(*line));
  EXPECT_TRUE(d.output().empty());
  // busy() stays true until this answer clears out_.
  EXPECT_FALSE(d.busy());
}

TEST(LineDiscipline, WhatThePhoneSaysOnItsOwnComesBetweenAnswersInTheProgramsForm) {
  LineDiscipline d;
  // Nothing is out, so it is shown at once in verbose framing.
  d.Unsolicited("RING");
  d.Feed("AT+CGMI\r");
  const auto line = d.TakeCommand();
  ASSERT_TRUE(line);
  d.Unsolicited("+CMTI: \"SM\",1");  // while the line is out: after its answer
  d.CommandAnswered(EchoingPhone(*line));
  // Echo is still on, so ATV0E0 shows and its OK is "0\r"; the RING after it comes as "RING\r\n",
  // text, not a code.
  d.Feed("ATV0E0\r");
  d.Unsolicited("RING");
  // E0 holds, so ATQ1 is not echoed, and its own OK is already quiet.
  d.Feed("ATQ1\r");
  d.Unsolicited("RING");  // quiet: no result codes at all
  std::string out;
  while (!d.output().empty()) {
    out += d.output().Next();
    d.output().Consume(d.output().Next().size());
  }
  EXPECT_EQ(out,
            "\r\nRING\r\nAT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n\r\n+CMTI: \"SM\",1\r\n"
            "ATV0E0\r0\rRING\r\n");
}

TEST(FrameAnswer, NumericAndQuietForms) {
  const ProgramSettings numeric{true, false, false};
  // "+CME ERROR:" has no number, so it stays text with a CR.
  EXPECT_EQ(FrameAnswer("\r\n+CME ERROR: 10\r\n", numeric), "+CME ERROR: 10\r");
  EXPECT_EQ(FrameAnswer("\r\nNO CARRIER\r\n", numeric), "3\r");
  // Verbose and quiet: the only line is the final result, which is left out.
  EXPECT_EQ(FrameAnswer("\r\nOK\r\n", ProgramSettings{true, true, true}), "");
  // No final result (a prompt, an answer cut short): lines as they are.
  EXPECT_EQ(FrameAnswer("\r\n> ", ProgramSettings{}), "\r\n> ");
}

}  // namespace
}  // namespace bridge
