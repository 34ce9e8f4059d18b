/*
 * Turns the maker and model strings that phones report into a maker code, a tidied device name and
 * a bare model name, using only substring tests and replacements. GetPhoneType and
 * NormalizeDeviceName look for makers in an upper-cased copy, so case is ignored there. The
 * replacements themselves and CleanModel match case exactly. ReplaceAll makes one left-to-right
 * pass, so the order of the replacement steps decides the result.
 */
#include "common/phone_subs.h"

#include <algorithm>
#include <cctype>

namespace common {
namespace {

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Both arguments must already be upper case; this is a plain substring search, so a word inside a
// longer word matches too.
bool Has(const std::string& upper_text, const char* upper_word) {
  return upper_text.find(upper_word) != std::string::npos;
}

// Replaces every occurrence, scanning left to right over the original text.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  // An empty `from` would match at every position and never advance, so the text is returned
  // unchanged.
  if (from.empty()) return text;
  std::string out;
  size_t start = 0;
  // Each search starts after the previous match, so replaced text is never searched again: "a   b"
  // with "  " -> " " yields "a  b".
  for (size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
    out.append(text, start, at - start);
    out += to;
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

int32_t GetPhoneType(const std::string& text) {
  const std::string u = Upper(text);
  // The first maker found wins, so the order is the rule: "BenQ-Siemens" gives BenQ, "Siemens
  // Gigaset" gives Siemens, and "LG" also matches inside words such as "BULGARIA".
  if (Has(u, "SAMSUNG")) return kPhoneSamsung;
  if (Has(u, "BENQ")) return kPhoneBenQ;
  if (Has(u, "SIEMENS")) return kPhoneSiemens;
  if (Has(u, "GIGASET")) return kPhoneGigaset;
  if (Has(u, "NOKIA")) return kPhoneNokia;
  // Sony together with Ericsson is tested before either alone; "SonyEricsson" contains both and
  // gives kPhoneSonyEricsson.
  if (Has(u, "SONY") && Has(u, "ERICSSON")) return kPhoneSonyEricsson;
  if (Has(u, "SONY")) return kPhoneSony;
  if (Has(u, "ERICSSON")) return kPhoneEricsson;
  if (Has(u, "MOTOROLA")) return kPhoneMotorola;
  if (Has(u, "LG")) return kPhoneLG;
  if (Has(u, "APPLE")) return kPhoneApple;
  return kPhoneUnknown;
}

std::string NormalizeDeviceName(const std::string& text, bool blanks_for_backslash) {
  if (text.empty()) return "";
  const std::string u = Upper(text);
  // The maker families are decided once, on the original text; later steps run for those families
  // even after earlier steps changed the text.
  const bool nokia = Has(u, "NOKIA");
  const bool sony = Has(u, "SONY");
  const bool samsung = Has(u, "SAMSUNG");
  std::string s = text;
  if (nokia) s = ReplaceAll(s, "Nokia\\Nokia", "Nokia\\");
  if (sony) {
    s = ReplaceAll(s, "Sony Ericsson\\Sony Ericsson", "Sony Ericsson\\");
    s = ReplaceAll(s, "SONY ERICSSON\\SONY ERICSSON", "SONY ERICSSON\\");
    s = ReplaceAll(s, "SONY ERICSSON SONY ERICSSON", "SONY ERICSSON ");
  }
  s = ReplaceAll(s, "\\ ", "\\");
  if (samsung) s = ReplaceAll(s, "SAMSUNG\\SAMSUNG", "SAMSUNG\\");
  if (blanks_for_backslash) s = ReplaceAll(s, "\\", " ");
  if (nokia) s = ReplaceAll(s, "Nokia Nokia", "Nokia");
  if (sony) s = ReplaceAll(s, "Sony Ericsson Sony Ericsson", "Sony Ericsson");
  if (samsung) {
    s = ReplaceAll(s, "SAMSUNG SAMSUNG", "SAMSUNG");
    // Only mixed-case "Samsung" triggers the GT-I step below: "SAMSUNG ELECTRONICS CORPORATION
    // GT-I9000" ends as "Samsung I9000", while "SAMSUNG GT-I9000" keeps its "GT-I".
    s = ReplaceAll(s, "SAMSUNG ELECTRONICS CORPORATION", "Samsung");
    s = ReplaceAll(s, "Samsung ELECTRONICS CORPORATION", "Samsung");
  }
  s = ReplaceAll(s, "Gigaset Communications GmbH", "Gigaset");
  s = ReplaceAll(s, "  ", " ");
  if (s.find("Samsung") != std::string::npos) s = ReplaceAll(s, "GT-I", "I");
  return s;
}

std::string CleanModel(const std::string& text) {
  // Longer names come before the names they contain ("Sony Ericsson" before "Sony", "LG
  // Electronics Inc." before "LG"); otherwise the short name would cut out part of the long one
  // and leave a fragment such as "Ericsson". Matching is case-exact, and "LG" is removed even
  // inside a model, as "KGLG1" -> "KG1".
  static const char* const kMakerNames[] = {"Samsung ELECTRONICS CORPORATION",
                                            "SAMSUNG ELECTRONICS CORPORATION",
                                            "SAMSUNG",
                                            "Samsung ",
                                            "Nokia",
                                            "BenQ",
                                            "Siemens",
                                            "Sony Ericsson",
                                            "Sony",
                                            "Motorola",
                                            "LG Electronics Inc.",
                                            "LG Elec. Inc",
                                            "LG"};
  std::string s = text;
  for (const char* name : kMakerNames) s = ReplaceAll(s, name, "");
  // Trim removes only blanks, so "  Motorola  " ends as "".
  return Trim(s);
}

}  // namespace common
