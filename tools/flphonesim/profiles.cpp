/*
 * Defines the built-in phone profiles the simulator can play. Each maker function fills a Profile
 * with its name, port kind, baud rates, character sets and a table of canned replies tied to
 * command strings. Info and Error build those replies, either as lines to answer with or as an
 * error answer. Several profiles start from K800i and add delays, unsolicited messages or extra
 * commands. AllProfiles builds the list once, on its first call; FindProfile and the --list output
 * read from it, and KindName and ParseKind convert between Kind values and their command-line
 * names.
 */
#include "tools/flphonesim/profiles.h"

namespace phonesim {
namespace {

// Builds a successful reply for `command`; `lines` may be empty, as for ATI5 in the s65 profile.
Reply Info(std::string command, std::vector<std::string> lines) {
  Reply r;
  r.command = std::move(command);
  r.lines = std::move(lines);
  return r;
}
// Builds a reply that marks `command` as answered with an error and gives it no lines.
Reply Error(std::string command) {
  Reply r;
  r.command = std::move(command);
  r.error = true;
  return r;
}

// Shared by most profiles; k800i lists its own set with UTF-8 added.
const std::vector<std::string> kCommonCharsets = {"GSM", "IRA", "8859-1", "UCS2"};

Profile K800i() {
  Profile p;
  p.name = "k800i";
  p.description = "Sony Ericsson K800i on USB; keypad, key events and applications";
  p.kind = Kind::kUsb;
  p.rates = {19200, 115200, 921600};
  p.se_keypad = true;
  p.charsets = {"GSM", "IRA", "8859-1", "UTF-8", "UCS2"};
  p.ekey_keys = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",  "#",  "*",  "<",  ">",  "^",
                 "v", "[", "]", "c", "E", "s", "D", "U", "@", ":A", ":B", ":C", ":J", ":O", ":R"};
  p.seapp_mimes = {"application/SEMC.audioplayer", "application/SEMC.audiorecorder",
                   "application/SEMC.FMtuner",     "application/SEMC.videoplayer",
                   "application/SEMC.imageviewer", "application/SEMC.imagerecorder"};
  // Each identity command has both its +C form and its plain form, with the same answer.
  p.replies = {
      Info("AT+CGMI", {"Sony Ericsson"}),
      Info("AT+GMI", {"Sony Ericsson"}),
      Info("AT+CGMM", {"AAD-3022031-BV"}),
      Info("AT+GMM", {"K800i"}),
      Info("AT+CGSN", {"351234567890123"}),
      Info("AT+GSN", {"351234567890123"}),
      Error("AT+IMEI"),
      Info("AT+CGMR", {"R8BA024     prgCXC1250321_EU_1_MA 0.0"}),
      Info("AT+GMR", {"R8BA024     prgCXC1250321_EU_1_MA 0.0"}),
      Info("ATI", {"Sony Ericsson K800"}),
      Info("ATI0", {"Sony Ericsson K800"}),
      Info("AT+CPROT=?", {"+CPROT: (0),(\"1.2\"),(8)"}),
      Info("AT+CBC", {"+CBC: 0,80"}),
      Info("AT+CSQ", {"+CSQ: 19,99"}),
  };
  return p;
}

Profile N79() {
  Profile p;
  p.name = "n79";
  p.description = "Nokia N79 on Bluetooth; answers N89 to the model command, RM-348 in ATI2";
  p.kind = Kind::kBluetooth;
  p.rates = {9600, 19200, 115200, 921600};
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"Nokia"}),
      Info("AT+GMI", {"Nokia"}),
      Info("AT+CGMM", {"Nokia N89"}),
      Info("AT+GMM", {"Nokia N89"}),
      Info("AT+CGSN", {"354851023456789"}),
      Info("AT+GSN", {"354851023456789"}),
      Error("AT+IMEI"),
      Info("AT+CGMR", {"V 31.0.008"}),
      Info("ATI", {"Nokia"}),
      Info("ATI1", {"V 31.0.008"}),
      Info("ATI2", {"V 31.0.008", "24-11-08", "RM-348", "(c) Nokia"}),
      Info("AT+CSQ", {"+CSQ: 22,99"}),
  };
  return p;
}

Profile S65() {
  Profile p;
  p.name = "s65";
  p.description = "Siemens S65 on a serial cable; model through AT^WPPN";
  p.kind = Kind::kSerial;
  p.rates = {9600, 19200, 57600, 115200};
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"SIEMENS"}),
      Info("AT+GMI", {"SIEMENS"}),
      Info("AT+CGMM", {"S65"}),
      Info("AT+GMM", {"S65"}),
      Info("AT+CGSN", {"350123456789012"}),
      Info("AT+GSN", {"350123456789012"}),
      Error("AT+IMEI"),
      Info("AT^WPPN", {"A,S65"}),
      Info("AT+CGMR", {"REVISION 50.00"}),
      Info("ATI", {"SIEMENS", "S65", "REVISION 50.00"}),
      Info("ATI5", {}),
  };
  return p;
}

Profile Motorola() {
  Profile p;
  p.name = "motorola";
  p.description = "Motorola RAZR V3 on USB; prefixed, quoted answers";
  p.kind = Kind::kUsb;
  p.rates = {9600, 19200, 38400, 57600, 115200};
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"+CGMI: \"Motorola CE, Copyright 2004\""}),
      Info("AT+GMI", {"+GMI: \"Motorola CE, Copyright 2004\""}),
      Info("AT+CGMM", {"+CGMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=V3\""}),
      Info("AT+GMM", {"+GMM: \"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=V3\""}),
      Info("AT+CGSN", {"+CGSN: IMEI353624010000018"}),
      Info("AT+GSN", {"+GSN: IMEI353624010000018"}),
      Error("AT+IMEI"),
      Info("AT+CGMR", {"+CGMR: \"R374_G_0E.41.C3R_A\""}),
      Info("AT+CREG=?", {"+CREG: (0-1)"}),
  };
  return p;
}

Profile Galaxy() {
  Profile p;
  p.name = "galaxy";
  p.description = "Samsung Galaxy S GT-I9000 on USB; bare LF before each answer";
  p.kind = Kind::kUsb;
  p.rates = {9600, 19200, 115200, 921600};
  p.framing = Framing::kBareLf;
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"SAMSUNG"}),
      Info("AT+GMI", {"SAMSUNG"}),
      Info("AT+CGMM", {"GT-I9000"}),
      Info("AT+GMM", {"GT-I9000"}),
      Info("AT+CGSN", {"354795040000021"}),
      Info("AT+GSN", {"354795040000021"}),
      Error("AT+IMEI"),
      Info("AT+CGMR", {"I9000XXJVU"}),
      Info("AT+CPMS=?", {}),
      Error("AT+CNMI=?"),
  };
  return p;
}

Profile Modem() {
  Profile p;
  p.name = "modem";
  p.description = "Conexant data/fax modem on a serial port: answers AT, is no phone";
  p.kind = Kind::kSerial;
  p.rates = {2400, 9600, 19200, 38400, 57600, 115200};
  // The only profile here that sets extended_errors to false.
  p.extended_errors = false;
  p.replies = {
      Error("AT+CGMI"),
      Info("AT+GMI", {"Conexant"}),
      Error("AT+CGMM"),
      Info("AT+GMM", {"V.92 modem"}),
      Error("AT+CGSN"),
      Error("AT+IMEI"),
      Info("ATI", {"56000"}),
      Info("ATI3", {"CX93001-EIS_V0.2002-V92"}),
      Info("AT+GCAP", {"+GCAP: +FCLASS,+MS,+ES,+DS"}),
  };
  return p;
}

Profile Serial19200() {
  Profile p;
  p.name = "serial19200";
  p.description = "Siemens ME45 on a serial cable; answers only at 19200";
  p.kind = Kind::kSerial;
  // One rate only, 19200, matching the description.
  p.rates = {19200};
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"SIEMENS"}),
      Info("AT+GMI", {"SIEMENS"}),
      Info("AT+CGMM", {"ME45"}),
      Info("AT+GMM", {"ME45"}),
      Info("AT+CGSN", {"350004010000011"}),
      Error("AT+IMEI"),
      Error("AT^WPPN"),
      Info("AT+CGMR", {"REVISION 23.00"}),
  };
  return p;
}

Profile Silent() {
  Profile p;
  p.name = "silent";
  p.description = "a port with nothing attached: never answers";
  p.kind = Kind::kSerial;
  // No rates or replies are set; the behaviour alone decides what the port does.
  p.behaviour = Behaviour::kSilent;
  return p;
}

Profile Garbage() {
  Profile p;
  p.name = "garbage";
  p.description = "a device that streams random bytes and never answers";
  p.kind = Kind::kSerial;
  p.behaviour = Behaviour::kGarbage;
  return p;
}

Profile Flaky() {
  Profile p;
  p.name = "flaky";
  p.description = "Nokia 6230i on USB that stops answering after a few commands (--answers N)";
  p.kind = Kind::kUsb;
  p.rates = {9600, 19200, 115200};
  // Four answers before going quiet; the description names --answers N as the way to change this
  // count.
  p.answer_limit = 4;
  p.charsets = kCommonCharsets;
  p.replies = {
      Info("AT+CGMI", {"Nokia"}),
      Info("AT+CGMM", {"Nokia 6230i"}),
      Info("AT+GMM", {"Nokia 6230i"}),
      Info("AT+CGSN", {"356789010000023"}),
      Error("AT+IMEI"),
      Info("ATI2", {"V 03.80", "RM-72"}),
  };
  return p;
}

// A phone that takes its time over some answers, as phones busy with the
// network do, and reports an incoming message on its own.
Profile Slow() {
  Profile p = K800i();
  p.name = "slow";
  p.description =
      "K800i answering AT+CGMR after 1.2 s, AT+CSQ after 2.5 s, AT+CBC after 4 s; "
      "+CMTI 0.3 s after AT+CNMI; RING 20 s after AT+CLIP=1 (after the comm server's idle close "
      "time)";
  // The delays are attached to the copied K800i replies, found by command text; all three commands
  // exist in K800i's table.
  for (Reply& r : p.replies) {
    if (r.command == "AT+CGMR") r.delay_ms = 1200;
    if (r.command == "AT+CSQ") r.delay_ms = 2500;
    if (r.command == "AT+CBC") r.delay_ms = 4000;
  }
  // AT+CNMI=2,1 succeeds with no lines, and +CMTI follows 300 ms later on its own.
  Reply cnmi = Info("AT+CNMI=2,1", {});
  cnmi.unsolicited = "+CMTI: \"SM\",1";
  cnmi.unsolicited_ms = 300;
  p.replies.push_back(cnmi);
  Reply clip = Info("AT+CLIP=1", {});
  clip.unsolicited = "RING";
  // 20000 ms, which the description places after the comm server's idle close time.
  clip.unsolicited_ms = 20000;
  p.replies.push_back(clip);
  return p;
}

Profile Tagger() {
  Profile p = K800i();
  p.name = "tagger";
  p.description = "K800i that also answers AT+TAG=<text> with +TAG: <text> (load tests)";
  // Apart from name and description, only the tag_command flag differs from k800i.
  p.tag_command = true;
  return p;
}

// A K800i with two short messages in storage, answering what gammu asks for
// "identify" and "getallsms"; also AT+TAG, for clients that check their own
// answers.
Profile K800iSms() {
  Profile p = K800i();
  p.name = "k800i-sms";
  p.description = "K800i with two SMS in storage (gammu identify and getallsms); AT+TAG";
  p.tag_command = true;
  // Appended after the K800i replies, so the base table is kept whole.
  p.replies.push_back(Info("AT+CFUN=1", {}));
  p.replies.push_back(Info("AT+CIMI", {"240071234567890"}));
  // AT+CPMS has an entry for each exact form listed: the test form, two set forms and the query,
  // all reporting 2 messages used of 20 in each storage.
  p.replies.push_back(Info("AT+CPMS=?", {"+CPMS: (\"SM\"),(\"SM\"),(\"SM\")"}));
  p.replies.push_back(Info("AT+CPMS=\"SM\"", {"+CPMS: 2,20,2,20,2,20"}));
  p.replies.push_back(Info("AT+CPMS=\"SM\",\"SM\"", {"+CPMS: 2,20,2,20,2,20"}));
  p.replies.push_back(Info("AT+CPIN?", {"+CPIN: READY"}));
  p.replies.push_back(Info("AT+CPMS?", {"+CPMS: \"SM\",2,20,\"SM\",2,20,\"SM\",2,20"}));
  p.replies.push_back(Info("AT+CMGF=0", {}));
  p.replies.push_back(Info("AT+CMGF=?", {"+CMGF: (0)"}));
  // Two received messages in PDU mode: "Hello from the bridge" and "Second message".
  p.replies.push_back(Info(
      "AT+CMGL=4",
      {"+CMGL: 1,1,,38",
       "00040B916407281553F800006221312100000015C8329BFD0699E5EF36888E2E83C4F234F95C06",
       "+CMGL: 2,1,,32", "00040B916407214365F70000622131225103000ED3F2F8ED2683DAE5F93C7C2E03"}));
  return p;
}

}  // namespace

// Every Kind has a case; the trailing return only covers a value outside the enumerators.
std::string KindName(Kind kind) {
  switch (kind) {
    case Kind::kSerial:
      return "serial";
    case Kind::kIrda:
      return "irda";
    case Kind::kUsb:
      return "usb";
    case Kind::kBluetooth:
      return "bluetooth";
  }
  return "serial";
}

// Accepts the aliases infrared and bt besides the names KindName gives, so every KindName result
// parses back. On an unknown name *kind is left untouched and false is returned.
bool ParseKind(std::string_view text, Kind* kind) {
  if (text == "serial")
    *kind = Kind::kSerial;
  else if (text == "irda" || text == "infrared")
    *kind = Kind::kIrda;
  else if (text == "usb")
    *kind = Kind::kUsb;
  else if (text == "bluetooth" || text == "bt")
    *kind = Kind::kBluetooth;
  else
    return false;
  return true;
}

// A function-local static: the profiles are built once, on first call, with thread-safe
// initialisation. Pointers into the vector, such as those FindProfile returns, stay valid for the
// life of the program.
const std::vector<Profile>& AllProfiles() {
  static const std::vector<Profile> profiles = {
      K800i(),  N79(),     S65(),   Motorola(), Galaxy(), Modem(),   Serial19200(),
      Silent(), Garbage(), Flaky(), Slow(),     Tagger(), K800iSms()};
  return profiles;
}

// Linear search by exact name; returns nullptr when no profile matches.
const Profile* FindProfile(std::string_view name) {
  for (const Profile& p : AllProfiles()) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace phonesim
