/*
 * Builds a date and time text from one rounded decoding of the value, with fixed dashes in the
 * date and the settings' separator in the time.
 */
#include "db/date_time_text.h"

namespace grade_migrate {
namespace {

// Appends value in decimal, zero-padded to at least width digits.
void AppendPadded(std::string& text, int value, size_t width) {
  const std::string digits = std::to_string(value);
  // The test keeps the unsigned subtraction from wrapping: at width 2, 7 becomes 07, while 123 is
  // longer and stays whole.
  if (digits.size() < width) text.append(width - digits.size(), '0');
  text += digits;
}

}  // namespace

std::string FormatDateTimeText(const TDateTime& value, const FormatSettings& settings) {
  const DateTimeParts parts = value.DecodeRounded();
  std::string text;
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
