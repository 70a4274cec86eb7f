/*
 * Formats a double with up to 15 significant digits, independently of the locale. It has
 * std::to_chars produce rounded scientific notation, splits that into bare digits and an exponent,
 * and lays them out again as plain decimal or, for very large or small values, with an E.
 */
#include "platform/float_text.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace grade_migrate {
namespace {

constexpr int kSignificantDigits = 15;

}  // namespace

std::string FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 too, so it loses its sign.
  if (value == 0) return "0";

  // std::to_chars rounds correctly and ignores the locale: "d.ddddde[+-]xx".
  char scientific[32];
  const auto result = std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value),
                                    std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view written(scientific, static_cast<size_t>(result.ptr - scientific));
  const size_t e = written.find('e');
  std::string digits;
  digits += written[0];
  digits += written.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decimal exponent: digits before the point, or minus the zeros after it.
  std::string_view exponent_text = written.substr(e + 1);
  // std::from_chars does not accept a leading plus sign.
  if (exponent_text[0] == '+') exponent_text.remove_prefix(1);
  int scientific_exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(),
                  scientific_exponent);
  // The value is now 0.DIGITS times ten to this exponent: 150 has digits "15" and exponent 3.
  const int exponent = scientific_exponent + 1;

  std::string text = value < 0 ? "-" : "";
  const int digit_count = static_cast<int>(digits.size());
  if (exponent >= 1 && exponent <= kSignificantDigits) {
    // 150 needs one zero appended; 1234.5, with exponent 4, is split after "1234".
    if (digit_count <= exponent) {
      text += digits;
      text.append(static_cast<size_t>(exponent - digit_count), '0');
    } else {
      text.append(digits, 0, static_cast<size_t>(exponent));
      text += '.';
      text.append(digits, static_cast<size_t>(exponent));
    }
  } else if (exponent >= -3 && exponent <= 0) {
    // 0.00012 has exponent -3, so three zeros precede "12".
    text += "0.";
    text.append(static_cast<size_t>(-exponent), '0');
    text += digits;
  } else {
    text += digits[0];
    if (digit_count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += 'E';
    // Back to the exponent for one digit before the point: 1e15 has exponent 16 and prints as
    // "1E15".
    text += std::to_string(exponent - 1);
  }
  return text;
}

}  // namespace grade_migrate
