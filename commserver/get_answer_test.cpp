/*
 * Checks GetAnswer against a table of answers, each case giving its command, raw bytes and
 * expected payload, plus one answer that ends in ERROR only. Also checks that HoldsOkLine accepts
 * "OK" only on a line of its own.
 */
#include "commserver/get_answer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace commx {
namespace {

struct Case {
  const char* name;
  const char* command;
  std::string answer;
  // The expected result. An empty string means nothing usable was found.
  const char* payload;
};

// Answers as phones give them; the first three are the textbook shapes (echo,
// quoted "+CMD: " prefix, no echo), the rest real devices' bytes.
const Case kCases[] = {
    {"echo, blank lines and OK", "AT+CGSN", "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n",
     "351234567890123"},
    {"quoted maker after +CGMI: prefix", "AT+CGMI", "+CGMI: \"Sony Ericsson\"\r\nOK",
     "Sony Ericsson"},
    {"no echo, +CGMM: prefix", "AT+CGMM", "+CGMM: K800i\r\nOK", "K800i"},
    {"Sony Ericsson maker with echo", "AT+CGMI", "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n",
     "Sony Ericsson"},
    {"line feeds only", "AT+CGMM", "AT+CGMM\nAAB-1022041-BV\nOK\n", "AAB-1022041-BV"},
    {"no echo, no prefix: text before OK", "AT+CGMI", "SIEMENS\nOK\n", "SIEMENS"},
    {"echo off, leading line break", "AT+CGMI", "\r\nOption N.V.\r\n\r\nOK\r\n", "Option N.V."},
    {"Motorola copyright maker", "AT+CGMI", "+CGMI: \"Motorola CE, Copyright 2004\"\nOK\n",
     "Motorola CE, Copyright 2004"},
    {"echo then +CGMI: prefix", "AT+CGMI", "AT+CGMI\r\r\n+CGMI: ZTE CORPORATION\r\n\r\nOK\r\n",
     "ZTE CORPORATION"},
    {"echo then quoted +CGMM", "AT+CGMM", "AT+CGMM\r\r\n+CGMM: \"LINUX\"\r\n\r\nOK\r\n", "LINUX"},
    {"blanks around the payload", "AT+CGMM", "AT+CGMM\r\r\n MULTIBAND  900E  1800 \r\n\r\nOK\r\n",
     "MULTIBAND  900E  1800"},
    {"CR only framing", "AT+CGSN", "AT+CGSN\r888888888888888\r\rOK\r", "888888888888888"},
    {"quoted IMEI after +CGSN:", "AT+CGSN", "AT+CGSN\n+CGSN: \"869777020000004\"\n\nOK\n",
     "869777020000004"},
    {"serial number without echo", "AT+CGSN", "2623CKLQ0009707\nOK\n", "2623CKLQ0009707"},
    {"IMEI prefix is left for the caller", "AT+CGSN", "\r\nIMEI 351234567890123\r\n\r\nOK\r\n",
     "IMEI 351234567890123"},
    {"unsolicited line before the echo: quotes stay", "AT+CGMI",
     "*RADIOPOWER: 1\r\nAT+CGMI\r\r\n+CGMI: \"Marvell\"\r\n\r\nOK\r\n", "\"Marvell\""},
    {"doubled echo", "AT+CGSN", "AATT++CCGGSSNN\r\r\n351234567890123\r\nOK\r\n", "351234567890123"},
    {"query form", "AT+CSCS?", "+CSCS: \"UTF-8\"\r\nOK\r\n", "\"UTF-8\""},
    {"Siemens WPPN", "AT^WPPN", "\r\n^WPPN: A,S65\r\n\r\nOK\r\n", "A,S65"},
    {"bare ERROR gives nothing", "AT+CGSN", "\r\nERROR\r\n", ""},
    {"CME error is the payload", "AT+CGSN", "AT+CGSN\r\r\n+CME ERROR: 4\r\n", "+CME ERROR: 4"},
    {"empty answer", "AT+CGMI", "", ""},
    {"repeated echo after a cut-off one", "AT+CGMM", "T+CGMM\r\r\nAT+CGMM\r\nOK\r\n", "AT"},
};

// In the unsolicited-line case the search starts at "+CGMI" inside the echo. The quote check
// therefore sees text that still ends in "\rOK\r", so the quotes survive.
TEST(GetAnswer, ExtractsThePayload) {
  for (const Case& c : kCases) {
    // Trace of the cut-off echo case: "+CGMM" is found inside "T+CGMM". That first line equals the
    // search text and is dropped. The next line "AT+CGMM" loses "+CGMM", which leaves "AT". The
    // case name is streamed into the failure message so a failing case names itself.
    EXPECT_EQ(GetAnswer(c.command, c.answer), c.payload) << c.name;
  }
}

// Trace: the leading "\r\n" is skipped and the LFs are removed. No "OK" is present, so the text is
// cut at "ERROR" and then at the CR before it.
TEST(GetAnswer, ErrorAnswerOnlyKeepsWhatPrecedesIt) {
  // No "OK": the text is cut before "ERROR"; identification refuses any
  // payload that still contains it.
  EXPECT_EQ(GetAnswer("AT+CGMI", "\r\nabc\r\nERROR\r\n"), "abc");
}

TEST(HoldsOkLine, OkCountsOnlyOnALineOfItsOwn) {
  // Each case gives a label, a raw answer and whether an OK line is expected.
  const struct {
    const char* name;
    // A std::string, so that a case can be built from a literal with an explicit byte count, as
    // the noise case is.
    std::string answer;
    bool ok;
  } cases[] = {
      {"echo, CR CR LF, OK", "AT\r\r\nOK\r\n", true},
      {"no echo", "\r\nOK\r\n", true},
      {"bare OK", "OK", true},
      {"line feeds only", "AT\nOK\n", true},
      {"OK at the end without line break", "AT\r\r\nOK", true},
      {"ERROR", "AT\r\r\nERROR\r\n", false},
      {"OK inside noise", std::string("\x8f\xe3OK\x17z\xc4", 7), false},
      {"OK after a line break, noise after", "\r\nOKz", false},
      {"word holding OK", "\r\nBOOK\r\n", false},
      {"lower case", "\r\nok\r\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(HoldsOkLine(c.answer), c.ok) << c.name;
}

}  // namespace
}  // namespace commx
