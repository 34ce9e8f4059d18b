/*
 * Identifies the device on an open port through a fixed dialogue. "AT" must be answered with an OK
 * line. Then the IMEI is asked with AT+CGSN (falling back to AT+IMEI), the maker with AT+CGMI
 * (AT+GMI after an ERROR answer), and the model with AT+CGMM or AT+GMM depending on the maker
 * type. Each exchange goes through SendReceive2, which resends while the answer is empty, and
 * AskThreeTimes, which resends while the payload still looks like an echo. Results go into the
 * target's PhoneIdentity, and maker-specific corrections reshape the model before it is stored.
 */
#include "commserver/identify.h"

#include <algorithm>
#include <cctype>

#include "common/phone_subs.h"
#include "commserver/get_answer.h"

namespace commx {
namespace {

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

bool StartsWithAtPlus(const std::string& s) { return s.rfind("AT+", 0) == 0; }

std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// A payload counts only if it is non-empty and free of "ERROR", so an answer reduced to "+CME
// ERROR: 4" is refused.
bool Usable(const std::string& value) { return !value.empty() && !Contains(value, "ERROR"); }

// Waits in 10-ms steps, pumping after each.
void Wait(IdentifyTarget& t, int ms) {
  // (ms + 5) / 10 rounds to the nearest step: 100 gives 10 steps, 14 gives 1 and 15 gives 2.
  for (int i = 0; i < (ms + 5) / 10; ++i) {
    t.SleepMs(10);
    t.PumpMessages();
  }
}

enum class Ask { kValue, kNoAnswer, kUnloaded };

// Up to three tries of `command` while the payload still begins with "AT+" (a
// garbled echo). The IMEI variant pumps with Wait and checks for unloading.
Ask AskThreeTimes(IdentifyTarget& t, const std::string& command, int attempts, bool imei_style,
                  std::string* payload, const std::string& fallback_command = "") {
  for (int attempt = 1;; ++attempt) {
    std::string answer;
    SendReceive2(t, command, &answer, attempts);
    if (answer.empty()) return Ask::kNoAnswer;
    // An answer holding ERROR is replaced entirely by the fallback command's answer, which is
    // parsed against that command.
    if (!fallback_command.empty() && Contains(answer, "ERROR")) {
      std::string second;
      SendReceive2(t, fallback_command, &second, attempts);
      *payload = GetAnswer(fallback_command, second);
    } else {
      *payload = GetAnswer(command, answer);
    }
    if (command == "AT+IMEI" && *payload == "FALSE") payload->clear();
    // The third try's payload is accepted as it is, even if it still begins with "AT+". Only the
    // IMEI-style path below can report kUnloaded.
    if (!StartsWithAtPlus(*payload) || attempt == 3) return Ask::kValue;
    if (imei_style) {
      Wait(t, 100);
      t.PumpMessages();
      if (t.UnloadRequested()) return Ask::kUnloaded;
    } else {
      t.SleepMs(100);
      t.PumpMessages();
    }
    t.Drain();
  }
}

// The model answer corrected by maker; `m` is the payload of the model command.
void ApplyMakerQuirks(IdentifyTarget& t, int attempts, std::string* m) {
  PhoneIdentity& id = t.Identity();
  switch (id.PhoneType) {
    case common::kPhoneSiemens:
    case common::kPhoneGigaset: {
      std::string answer;
      SendReceive2(t, "AT^WPPN", &answer, attempts);
      std::string w = GetAnswer("AT^WPPN", answer);
      const size_t comma = w.find(',');
      // The model is the text after the first comma, so "A,X1" gives "X1". An empty answer gives
      // an empty w, which replaces the model and later fails Usable.
      if (comma != std::string::npos) w = w.substr(comma + 1);
      if (!Contains(w, "ERROR")) *m = w;
      break;
    }
    case common::kPhoneNokia: {
      const size_t dash = m->rfind('-');
      // A suffix of at most three characters after the last dash is cut: "ABC-12" becomes "ABC",
      // while "ABC-1234" stays as it is.
      if (dash != std::string::npos && m->size() - dash - 1 <= 3) m->resize(dash);
      id.model = *m;
      if (Contains(*m, "N89")) {
        std::string answer;
        SendReceive2(t, "ATI2", &answer, attempts);
        if (Contains(answer, "RM-348")) m->replace(m->find("N89"), 3, "N79");
      }
      break;
    }
    case common::kPhoneSamsung:
      // Drops the first three characters, so "GT-I1234" becomes "I1234".
      if (m->rfind("GT-I", 0) == 0) *m = m->substr(3);
      break;
    case common::kPhoneMotorola: {
      const std::string key = ",\"MODEL=";
      // The key is searched in an uppercased copy. Positions still match because toupper maps byte
      // for byte. GetAnswer has already removed the outer quotes, so the test's answer arrives as
      // GSM900","GSM1800","MODEL=V3, and the text after ,"MODEL= is V3.
      const size_t at = Upper(*m).find(key);
      if (at != std::string::npos) *m = m->substr(at + key.size());
      break;
    }
    default:
      break;
  }
}

}  // namespace

bool NamesAModem(const std::string& maker) {
  static const char* const kModemWords[] = {"Agere",
                                            "PCtel",
                                            "Conexant",
                                            "Creatix",
                                            "Modem",
                                            "Smart Link",
                                            "V.92",
                                            "V.90",
                                            "CTX",
                                            "CXT",
                                            "+GMM",
                                            "Lucent",
                                            "Option Wireless Technology",
                                            "Thinkpad Modem"};
  const std::string upper = Upper(maker);
  for (const char* word : kModemWords) {
    // A case-insensitive substring match: any maker text containing one of these words counts,
    // e.g. "US Modem Inc".
    if (Contains(upper, Upper(word))) return true;
  }
  return false;
}

int SendReceive2(IdentifyTarget& t, const std::string& command, std::string* answer, int attempts) {
  t.DebugLog("SendReceive2");
  t.DisableQuitTimer();
  int r = 0;
  int done = 0;
  do {
    answer->clear();
    // Each try clears the answer and sends the command with a CR appended. The loop stops at the
    // first non-empty answer or after attempts tries, and returns the last transfer code.
    r = t.ComSendReceive(command + "\r", answer);
    t.DebugLog("SendReceive2:" + std::to_string(r));
    t.PumpMessages();
    if (t.UnloadRequested()) return -1;
    ++done;
  } while (answer->empty() && done < attempts);
  return r;
}

int CheckComm2(IdentifyTarget& t, bool stop_after_at) {
  t.DebugLog("CheckComm2");
  if (!t.CheckIfAnyAppAttached()) return kNobodyAttached;
  t.DisableQuitTimer();
  const int attempts = t.PortType() == ovcomm::PortKind::kBluetooth ? 5 : 2;
  PhoneIdentity& id = t.Identity();

  int result = -1;
  // false: the object is being unloaded, return without the final check.
  const bool finish = [&] {
    std::string answer;
    const int rc = SendReceive2(t, "AT", &answer, attempts);
    // A negative transfer code is kept as the result. Anything else starts as -1 until
    // identification completes.
    result = rc < 0 ? rc : -1;
    if (answer.empty() || !HoldsOkLine(answer)) return true;
    if (stop_after_at) {
      result = rc;
      return true;
    }
    t.SetTimeOutReceive(2000);

    std::string imei;
    Ask ask = AskThreeTimes(t, "AT+CGSN", attempts, true, &imei);
    // kNoAnswer still ends with the final attachment check, while kUnloaded returns false to skip
    // it.
    if (ask != Ask::kValue) return ask == Ask::kNoAnswer;
    t.PumpMessages();
    if (imei.rfind("IMEI", 0) == 0) imei = imei.substr(4);
    if (Usable(imei)) {
      id.IMEI = imei;
    } else {
      ask = AskThreeTimes(t, "AT+IMEI", attempts, true, &imei);
      if (ask != Ask::kValue) return ask == Ask::kNoAnswer;
      if (Usable(imei)) id.IMEI = imei;
      t.PumpMessages();
    }

    std::string maker;
    if (AskThreeTimes(t, "AT+CGMI", attempts, false, &maker, "AT+GMI") != Ask::kValue) return true;
    t.PumpMessages();
    if (Contains(maker, "Motorola CE, Copyright 200")) maker = "Motorola";
    // A modem ends identification before PhoneType or any other maker-derived field is written,
    // and the result stays -1.
    if (NamesAModem(maker)) return true;
    id.PhoneType = common::GetPhoneType(maker);
    id.manufacturer = common::NormalizeDeviceName(maker, true);

    const bool old_style =
        id.PhoneType == common::kPhoneSonyEricsson || id.PhoneType == common::kPhoneEricsson;
    // The two older maker types are asked with AT+GMM instead of AT+CGMM.
    const std::string model_command = old_style ? "AT+GMM" : "AT+CGMM";
    std::string m;
    if (AskThreeTimes(t, model_command, attempts, false, &m) != Ask::kValue) return true;
    t.PumpMessages();
    ApplyMakerQuirks(t, attempts, &m);
    if (Usable(m)) {
      id.model = common::CleanModel(m);
      result = 0;
    }
    return true;
  }();
  // By the target's contract, this hands a quit request to the server when nobody is attached. Its
  // return value is not used.
  if (finish) t.CheckIfAnyAppAttached();
  return result;
}

}  // namespace commx
