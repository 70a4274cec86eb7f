#include "platform/json/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace grade_migrate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Where the first significant digit stands: the number of digits from it to
// the decimal point, negative or zero when it follows the point, plus the
// exponent; 0 for a zero. Only its sign is used, for a value out of the
// double range.
int64_t DecimalMagnitude(std::string_view lexeme) {
  size_t pos = lexeme[0] == '-' ? 1 : 0;
  int64_t magnitude = 0;
  bool significant = false;
  for (; pos < lexeme.size() && IsDigit(lexeme[pos]); ++pos) {
    significant = significant || lexeme[pos] != '0';
    if (significant) ++magnitude;
  }
  if (pos < lexeme.size() && lexeme[pos] == '.') {
    for (++pos; pos < lexeme.size() && IsDigit(lexeme[pos]); ++pos) {
      if (significant) continue;
      if (lexeme[pos] != '0') {
        significant = true;
      } else {
        --magnitude;
      }
    }
  }
  if (!significant) return 0;  // zero, whatever its exponent
  if (pos < lexeme.size()) {   // the exponent, saturated far beyond the double range
    ++pos;
    const bool negative = lexeme[pos] == '-';
    if (lexeme[pos] == '-' || lexeme[pos] == '+') ++pos;
    int64_t exponent = 0;
    for (; pos < lexeme.size(); ++pos) {
      exponent = std::min<int64_t>(exponent * 10 + (lexeme[pos] - '0'), int64_t{1} << 40);
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

TJsonDataType JsonNumberType(std::string_view lexeme, bool is_integer) noexcept {
  if (!is_integer) return jdtFloat;
  const bool negative = lexeme[0] == '-';
  uint64_t magnitude = 0;
  const char* digits = lexeme.data() + (negative ? 1 : 0);
  const auto [end, error] = std::from_chars(digits, lexeme.data() + lexeme.size(), magnitude);
  if (error != std::errc()) return jdtFloat;  // beyond 2^64 - 1
  constexpr uint64_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr uint64_t kLongMax = std::numeric_limits<int64_t>::max();
  if (magnitude <= kIntMax + (negative ? 1 : 0)) return jdtInt;
  if (magnitude <= kLongMax) return jdtLong;
  return negative ? jdtFloat : jdtULong;
}

double JsonNumberToDouble(std::string_view lexeme) noexcept {
  double value = 0;
  const auto [end, error] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  if (error == std::errc::result_out_of_range) {
    const double magnitude = DecimalMagnitude(lexeme) > 0 ? HUGE_VAL : 0.0;
    value = lexeme[0] == '-' ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace grade_migrate
