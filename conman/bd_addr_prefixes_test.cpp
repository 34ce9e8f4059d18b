#include "conman/bd_addr_prefixes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace conman {
namespace {

struct AddressCase {
  const char* name;
  const char* address;
  int32_t phone_type;
};
void PrintTo(const AddressCase& c, std::ostream* out) { *out << '"' << c.address << '"'; }

class PhoneTypeFromBdAddr : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PhoneTypeFromBdAddr, GivesTheMakerOfThePrefix) {
  EXPECT_EQ(GetPhoneTypeFromBdAddr(GetParam().address), GetParam().phone_type)
      << GetParam().address;
}

// Addresses are written least significant byte first: the prefix 0002EE
// ends the address as "EE0200".
INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneTypeFromBdAddr,
    ::testing::Values(AddressCase{"NokiaThroughShortForm", "563412EE0200", 5},
                      AddressCase{"ColonsIgnored", "56:34:12:EE:02:00", 5},
                      AddressCase{"LowerCaseDigits", "563412ee0200", 5},
                      AddressCase{"SonyEricssonFullPrefix", "665544B81600", 3},
                      AddressCase{"SamsungFullPrefixWithoutLeadingZeros", "010203F97CE4", 6},
                      AddressCase{"LgFullPrefix", "0A0B0C5B5BE8", 9},
                      AddressCase{"BenQShortForm", "1122332C1800", 7},
                      AddressCase{"MotorolaShortForm", "1122336FE000", 8},
                      AddressCase{"SiemensFullPrefix", "112233060008", 1},
                      // 2421AB is Sony Ericsson's; its last four digits are a Nokia short
                      // form, which must not win over the full prefix.
                      AddressCase{"FullPrefixBeatsAShortFormOfALaterList", "112233AB2124", 3},
                      // 0FBB and 4043 stand in the lists of Siemens and of Nokia.
                      AddressCase{"ShortFormInTwoListsTheFirstWins", "112233BB0F00", 1},
                      AddressCase{"AnotherShortFormInTwoLists", "11223343400A", 1},
                      // The short form is the prefix's last four digits, whatever its first two.
                      AddressCase{"ShortFormOfAPrefixNotStartingWithZeros", "112233EE02AB", 5},
                      AddressCase{"OnlyTheLastSixDigitsCount", "EE0200112233", 0},
                      AddressCase{"SixDigitsAreEnough", "EE0200", 5},
                      AddressCase{"UnknownPrefix", "112233FFFFFF", 0},
                      AddressCase{"FiveDigits", "E0200", 0}, AddressCase{"Empty", "", 0},
                      AddressCase{"OnlyColons", ":::::::", 0}),
    [](const ::testing::TestParamInfo<AddressCase>& param_info) { return param_info.param.name; });

TEST(BdAddrPrefixes, ListsHoldTheirEntriesAsSixOrFourHexDigits) {
  const struct {
    int32_t phone_type;
    size_t entries;
  } expected[] = {{1, 35}, {3, 26}, {5, 83}, {6, 86}, {7, 1}, {8, 82}, {9, 13}};
  for (const auto& e : expected) {
    std::istringstream words(BdAddrPrefixList(e.phone_type));
    std::vector<std::string> prefixes;
    for (std::string w; words >> w;) prefixes.push_back(w);
    EXPECT_EQ(prefixes.size(), e.entries) << "code " << e.phone_type;
    for (const std::string& p : prefixes) {
      EXPECT_TRUE(p.size() == 4 || p.size() == 6) << p;
      for (const char c : p) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << p;
      // Every entry of a list leads back to its own code or to a list
      // searched before it (which then names the same prefix).
      const std::string address = "000000" + std::string(p.size() == 4 ? "00" + p : p);
      const std::string tail = address.substr(address.size() - 6);
      const std::string lsb_first = tail.substr(4, 2) + tail.substr(2, 2) + tail.substr(0, 2);
      const int32_t found = GetPhoneTypeFromBdAddr("112233" + lsb_first);
      EXPECT_NE(found, 0) << p;
      EXPECT_LE(found, e.phone_type) << p;
    }
  }
  for (const int32_t without : {0, 2, 4, 10, 11}) EXPECT_EQ(BdAddrPrefixList(without), "");
}

TEST(BdAddrPrefixes, ManufacturerNamesByCode) {
  const struct {
    int32_t code;
    const char* name;
  } cases[] = {{0, ""},         {1, "Siemens"}, {2, "Sony"},    {3, "Sony Ericsson"},
               {4, "Ericsson"}, {5, "Nokia"},   {6, "Samsung"}, {7, "BenQ"},
               {8, "Motorola"}, {9, "LG"},      {10, "ipod"},   {11, "Gigaset"},
               {-1, ""},        {12, ""},       {1000000, ""}};
  for (const auto& c : cases) EXPECT_EQ(GetManufacturerName(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace conman
