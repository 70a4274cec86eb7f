/*
 * Runs one table of texts through both TryStrToInt and StrToIntDef, so the two must agree on what
 * is an integer. The table covers signs, leading spaces, the hexadecimal prefixes and the limits
 * of 32 bits.
 */
#include "platform/int_text.h"

#include <gtest/gtest.h>

#include <string>

namespace grade_migrate {
namespace {

using std::string_literals::operator""s;

struct IntTextCase {
  // A std::string, so that the row with an embedded NUL keeps its full length of three.
  std::string text;
  bool valid;
  int32_t value;  // when valid
};

TEST(IntTextTest, ReadsByThePlatformRules) {
  // Decimal texts must fit the signed range, but hexadecimal ones may fill all 32 bits:
  // "$FFFFFFFF" is -1. A minus sign then negates that, so "-$FFFFFFFF" is 1 and "-$80000000" stays
  // the smallest integer. Spaces may lead but not follow, and a tab is refused.
  const IntTextCase cases[] = {
      {"120", true, 120},
      {"  120", true, 120},
      {"+120", true, 120},
      {"-5", true, -5},
      {"0", true, 0},
      {"-0", true, 0},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"00000000002147483647", true, 2147483647},
      {"$1F", true, 31},
      {"x1F", true, 31},
      {"X1f", true, 31},
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"-$10", true, -16},
      {"+x10", true, 16},
      {" $0", true, 0},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, 2147483647},
      {"$80000000", true, -2147483647 - 1},
      {"-$80000000", true, -2147483647 - 1},
      {"-$FFFFFFFF", true, 1},
      {"$00000000FFFFFFFF", true, -1},  // leading zeros are not significant
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-x", false, 0},
      {"120 ", false, 0},
      {"\t120", false, 0},
      {"\n120", false, 0},
      {"- 5", false, 0},
      {"+-5", false, 0},
      {"--5", false, 0},
      {"12.5", false, 0},
      {"1E20", false, 0},
      {"true", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$100000000", false, 0},  // nine significant digits
      {"$1G", false, 0},
      {"0x-1", false, 0},
      {"$-1", false, 0},
      {"1x1", false, 0},
      {"00x1", false, 0},
      {"\xEF\xBC\x91", false, 0},  // a full-width digit
      {"12\0"s, false, 0},
  };
  for (const IntTextCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    // No row expects 12345 or -77, so neither marker can be mistaken for a parsed value.
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.valid);
    EXPECT_EQ(value, c.valid ? c.value : 12345);  // unchanged when invalid
    EXPECT_EQ(StrToIntDef(c.text, -77), c.valid ? c.value : -77);
  }
}

}  // namespace
}  // namespace grade_migrate
