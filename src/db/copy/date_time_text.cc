#include "db/copy/date_time_text.h"

#include <charconv>
#include <iterator>

namespace grade_migrate {
namespace {

// Appends value in decimal, zero-padded to at least width digits.
void AppendPadded(std::string& text, int value, size_t width) {
  char digits[16];
  const auto count =
      static_cast<size_t>(std::to_chars(digits, std::end(digits), value).ptr - digits);
  if (count < width) text.append(width - count, '0');
  text.append(digits, count);
}

}  // namespace

std::string FormatDateTimeText(const TDateTime& value, const FormatSettings& settings) {
  const DateTimeParts parts = value.DecodeRounded();
  std::string text;
  // Longer than a string holds in itself: allocated once, not as it grows.
  text.reserve(19 + 2 * settings.time_separator.size());
  AppendPadded(text, parts.year, 4);
  text += '-';
  AppendPadded(text, parts.month, 2);
  text += '-';
  AppendPadded(text, parts.day, 2);
  text += ' ';
  AppendPadded(text, parts.hour, 2);
  text += settings.time_separator;
  AppendPadded(text, parts.minute, 2);
  text += settings.time_separator;
  AppendPadded(text, parts.second, 2);
  return text;
}

}  // namespace grade_migrate
