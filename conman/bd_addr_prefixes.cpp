/*
 * Maps a Bluetooth address to a phone type code by its maker prefix, and maps a code to its
 * maker's name or its prefix list. GetPhoneTypeFromBdAddr removes colons, uppercases the digits
 * and reverses the byte order of the last six digits to get the prefix. It then searches the lists
 * in table order, first for all six digits and then for the last four. Lists hold entries of
 * either length, and when a prefix appears in several lists, table order decides which code is
 * returned.
 */
#include "conman/bd_addr_prefixes.h"

#include <array>
#include <cctype>
#include <string_view>

namespace conman {

namespace {

// One code's prefixes. Entries are compared as whole words, so a four-digit entry never matches
// part of a six-digit one.
struct PrefixList {
  int32_t phone_type;
  const char* prefixes;  // blank-separated, each six digits or the short form of four
};

// In the order they are searched: the first list naming a prefix wins.
constexpr std::array<PrefixList, 7> kBdAddrPrefixes = {{
    {1,  // Siemens, 35
     "005A 0149 018A 01E3 045D 0519 0B23 0BA3 0D41 0E8C 0FBB 106C 1106 1133 "
     "13A3 1865 18D1 1928 1999 1AD0 1AE8 1B1B 1C06 1FF8 2084 2341 3005 4043 "
     "5007 8007 9040 C0E4 080006 40ECF8 884B39"},
    {3,  // Sony Ericsson, 26
     "000AD9 000E07 000FDE 0012EE 001620 0016B8 001813 001963 001A75 001B59 "
     "001CA4 001D28 001E45 001EDC 001FE4 00219E 002298 002345 0023F1 0024EF "
     "0025E7 2421AB 402BA1 58170C 6C0E0D 6C23B9"},
    {5,  // Nokia, 83
     "02EE 0BE1 0EED 0FBB 10B3 119F 1262 1370 13FD 14A7 152A 15A0 15DE 164E "
     "16BC 174B 17B0 180F 1842 188D 18C5 192D 194F 1979 19B7 1A16 1A89 1ADC "
     "1B33 1BAF 1BEE 1C35 1C9A 1CD4 1CD6 1D3B 1D6E 1D98 1DE9 1DFD 1E3A 1E3B "
     "1EA3 1EA4 1F00 1F01 1F5C 1F5D 1FDE 1FDF 2108 2109 21AA 21AB 21FC 21FE "
     "2265 2266 22FC 22FD 23B4 2403 2404 4043 A08E E003 2668 0CDDEF 1886AC "
     "20D607 347E39 3CF72A 5C57C8 6C9B02 80501B 9C1874 A04E04 A87B39 A87E33 "
     "C038F9 C8979F D87533 EC9B5B"},
    {6,  // Samsung, 86
     "0000F0 000179 000193 000278 000399 000446 000566 0008F5 000918 000959 "
     "000BD5 000C99 000DAE 000DE5 000F33 000F48 000FC3 00113A 001239 001247 "
     "0012FB 001329 001377 00137B 001599 0015B9 001602 001632 00166B 00166C "
     "0016DB 0017C9 0017D5 0018AF 001A8A 001AD1 001B98 001C39 001C43 001D25 "
     "001DF6 001E26 001E7D 001EE1 001EE2 001FCC 001FCD 002074 002119 00214C "
     "0021D1 0021D2 002339 00233A 002399 0023C2 0023D6 0023D7 002454 002490 "
     "002491 0024E9 002538 002566 002567 002637 00263B 00265D 00265F 00E064 "
     "34C3AC 444E1A 44F459 5492BE 60D0A9 68EBAE 7825AD A00798 A8F274 B407F9 "
     "C87E75 D48890 D4E8B2 E47CF9 E8E5D6 ECE09B"},
    {7,  // BenQ, 1
     "182C"},
    {8,  // Motorola, 82
     "0456 04BD 080E 0A28 0B06 0CE5 0E5C 0EC7 0F9F 111A 1180 11AE 1225 128A "
     "12C9 1371 1404 149A 14E8 152F 1570 159A 15A8 1626 1675 16B4 16B5 1700 "
     "1784 17E2 17EE 18A4 18C0 192C 195E 19A6 19C0 1A1B 1A66 1A77 1AAD 1ADB "
     "1ADE 1B52 1BDD 1C11 1C12 1CC1 1CFB 1D6B 1DBE 1E46 1E5A 1E8D 1F7E 1FC4 "
     "2040 2075 211E 2136 2143 2180 2210 22B4 230B 2368 2374 2375 2395 23A2 "
     "23A3 23AF 23ED 23EE 2437 50E3 909C A0BF C0F9 D088 E00C E06F"},
    {9,  // LG, 13
     "001C62 001E75 001F6B 001FE3 0021FB 0022A9 002483 0025E5 0026E2 00E091 "
     "2021A5 6CD68A E85B5B"},
}};

// Indexed directly by phone type code: a name's position is its code, and GetManufacturerName
// relies on that.
constexpr std::array<const char*, 12> kManufacturerNames = {
    "",     "Siemens",  "Sony", "Sony Ericsson", "Ericsson", "Nokia", "Samsung",
    "BenQ", "Motorola", "LG",   "ipod",          "Gigaset"};

// Splits the list at single blanks and compares each word whole. For example, "0FBB" matches the
// word "0FBB" but not "000FBB".
bool ListHasWord(std::string_view list, std::string_view word) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    if (list.substr(at, end - at) == word) return true;
    // After the last word, at becomes list.size() + 1, which ends the loop.
    at = end + 1;
  }
  return false;
}

// Returns the code of the first list in table order that holds the word, or 0 when none does.
int32_t FirstListWith(std::string_view prefix) {
  for (const PrefixList& list : kBdAddrPrefixes) {
    if (ListHasWord(list.prefixes, prefix)) return list.phone_type;
  }
  return 0;
}

}  // namespace

// Returns the first list with that code, or an empty string for codes that have no entry in the
// table.
std::string BdAddrPrefixList(int32_t phone_type) {
  for (const PrefixList& list : kBdAddrPrefixes) {
    if (list.phone_type == phone_type) return list.prefixes;
  }
  return "";
}

int32_t GetPhoneTypeFromBdAddr(const std::string& address) {
  std::string digits;
  // Characters other than ':' are kept, so the prefix is taken from the last six characters
  // whatever they are.
  for (const char c : address) {
    if (c != ':') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // An address with fewer than six digits left holds no full prefix, for example "E0200".
  if (digits.size() < 6) return 0;
  // Least significant byte first: the prefix is the last three bytes, reversed.
  const std::string last = digits.substr(digits.size() - 6);
  // For "563412EE0200", the last six digits are "EE0200", and reading them byte by byte backwards
  // gives "0002EE".
  const std::string prefix = last.substr(4, 2) + last.substr(2, 2) + last.substr(0, 2);
  // The six-digit search runs first, so a full prefix in a later list wins over a four-digit entry
  // in an earlier one.
  const int32_t full = FirstListWith(prefix);
  if (full != 0) return full;
  // The short form is the prefix's last four digits, whatever its first two are. "0002EE" is
  // looked up as "02EE", which is in code 5's list.
  return FirstListWith(std::string_view(prefix).substr(2));
}

std::string GetManufacturerName(int32_t phone_type) {
  // The range check against the table size gives an empty string for negative codes and for codes
  // past the last name.
  if (phone_type < 0 || phone_type >= static_cast<int32_t>(kManufacturerNames.size())) return "";
  return kManufacturerNames[static_cast<size_t>(phone_type)];
}

}  // namespace conman
