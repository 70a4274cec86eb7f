/*
 * Checks the two steps that turn a JSON number's text into a typed value: JsonNumberType picks the
 * kind from the size of an integer, and JsonNumberToDouble gives the nearest double, including
 * where the value overflows or underflows.
 */
#include "platform/json/json_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace grade_migrate {
namespace {

struct TypeCase {
  const char* lexeme;
  // Passed in with the text; the rows with a point or an exponent have it false.
  bool is_integer;
  TJsonDataType type;
};

TEST(JsonNumberTest, TypesIntegersByRange) {
  // Long stops one short of the 64-bit minimum: -9223372036854775807 is a long, but
  // -9223372036854775808 is a float. ULong covers 2^63 up to 2^64 - 1, and larger values become
  // floats.
  const TypeCase cases[] = {
      {"0", true, jdtInt},
      {"-0", true, jdtInt},
      {"2147483647", true, jdtInt},
      {"-2147483648", true, jdtInt},
      {"2147483648", true, jdtLong},
      {"-2147483649", true, jdtLong},
      {"9223372036854775807", true, jdtLong},
      {"-9223372036854775807", true, jdtLong},
      {"-9223372036854775808", true, jdtFloat},
      {"9223372036854775808", true, jdtULong},
      {"18446744073709551615", true, jdtULong},
      {"18446744073709551616", true, jdtFloat},
      {"-18446744073709551615", true, jdtFloat},
      {"123456789012345678901234567890", true, jdtFloat},
      {"1.0", false, jdtFloat},
      {"1e2", false, jdtFloat},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(JsonNumberType(c.lexeme, c.is_integer), c.type) << c.lexeme;
  }
}

struct DoubleCase {
  const char* lexeme;
  double value;
};

TEST(JsonNumberTest, RoundsToTheNearestDouble) {
  // Too large gives infinity and too small gives zero; neither is a failure, even with a 21-digit
  // exponent.
  const DoubleCase cases[] = {
      {"0", 0.0},
      {"1.5", 1.5},
      {"-1.5e-7", -1.5e-7},
      {"1.2e2", 120.0},
      {"1E+2", 100.0},
      {"0.1", 0.1},
      {"18446744073709551616", 18446744073709551616.0},
      {"1e400", HUGE_VAL},
      {"-1e400", -HUGE_VAL},
      {"123456789e999999999999999999999", HUGE_VAL},
      {"1e-400", 0.0},
      {"0.000000001e-400", 0.0},
      {"0e99999", 0.0},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
  };
  for (const DoubleCase& c : cases) {
    EXPECT_EQ(JsonNumberToDouble(c.lexeme), c.value) << c.lexeme;
  }
  // Checked by sign bit because -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(JsonNumberToDouble("-1e-400")));
  EXPECT_TRUE(std::signbit(JsonNumberToDouble("-0.0")));
}

}  // namespace
}  // namespace grade_migrate
