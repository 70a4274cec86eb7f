/*
 * Fixes the text that FloatToStr gives for a double: at most 15 significant digits, no trailing
 * zeros, and an exponent for very large or small values. One test compares a table of values, the
 * other repeats a conversion under a German locale.
 */
#include "platform/float_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace grade_migrate {
namespace {

struct FloatTextCase {
  double value;
  const char* text;
};

TEST(FloatTextTest, WritesTheFloatTextForm) {
  // Plain digits reach from 0.0001 up to 999999999999999; 0.00001 and 1e15 take an exponent.
  // Rounding comes before that choice, so 999999999999999.9 gives "1E15". Negative zero loses its
  // sign.
  const FloatTextCase cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {1000.0, "1000"},
      {12.5, "12.5"},
      {12.50, "12.5"},
      {120.0, "120"},
      {0.5, "0.5"},
      {0.05, "0.05"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {-1.5e-7, "-1.5E-7"},
      {1e20, "1E20"},
      {1e21, "1E21"},
      {1e14, "100000000000000"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {123456789012345.6, "123456789012346"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {999999999999999.9, "1E15"},  // rounding adds a digit before the point
      {0.00099999999999999999, "0.001"},
      {-9223372036854775808.0, "-9.22337203685478E18"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const FloatTextCase& c : cases) {
    EXPECT_EQ(FloatToStr(c.value), c.text) << "value " << c.value;
  }
}

// A locale with "," as its decimal separator changes nothing.
TEST(FloatTextTest, IgnoresTheLocale) {
  const char* const previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string that the query returned.
  const std::string saved = previous ? previous : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  const std::string text = FloatToStr(12.5);
  // Restored before the check, so the tests that follow run in the former locale.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "12.5");
}

}  // namespace
}  // namespace grade_migrate
