#include "platform/format_settings.h"

#include <langinfo.h>

#include <optional>

namespace grade_migrate {
namespace {

// How deep %X, %x and %r may refer to the locale's other formats; bounds a
// locale whose formats refer to each other.
constexpr int kExpansionDepth = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// True when text is exactly one UTF-8 character.
bool IsOneCharacter(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return text.size() == length;
}

std::string ExpandFormat(std::string_view format, const LocaleFormats& formats, int depth);

// The fields that one conversion stands for, as plain two-character
// conversions.
std::string ExpandConversion(char conversion, const LocaleFormats& formats, int depth) {
  switch (conversion) {
    case 'T':
      return "%H:%M:%S";
    case 'R':
      return "%H:%M";
    case 'D':
      return "%m/%d/%y";
    case 'F':
      return "%Y-%m-%d";
    case 'r':
      if (depth == 0 || formats.time_format_ampm.empty()) return "%I:%M:%S %p";
      return ExpandFormat(formats.time_format_ampm, formats, depth - 1);
    case 'X':
      if (depth == 0) return "%H:%M:%S";
      return ExpandFormat(formats.time_format, formats, depth - 1);
    case 'x':
      if (depth == 0) return "%m/%d/%y";
      return ExpandFormat(formats.date_format, formats, depth - 1);
    default:
      return std::string{'%', conversion};
  }
}

// The format with composite conversions replaced by their fields and the
// GNU flags, widths and E/O modifiers dropped, so that every conversion is
// "%" and one letter.
std::string ExpandFormat(std::string_view format, const LocaleFormats& formats, int depth) {
  std::string expanded;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      expanded += format[i++];
      continue;
    }
    ++i;
    while (i < format.size() &&
           (std::string_view("_-0^#EO").find(format[i]) != std::string_view::npos ||
            IsDigit(format[i]))) {
      ++i;
    }
    if (i == format.size()) break;
    expanded += ExpandConversion(format[i++], formats, depth);
  }
  return expanded;
}

// Calls visit(letter, literal_after) for each conversion of an expanded
// format; literal_after is the text up to the next conversion.
template <typename Visit>
void ForEachConversion(std::string_view format, Visit visit) {
  size_t i = format.find('%');
  while (i != std::string_view::npos && i + 1 < format.size()) {
    const char letter = format[i + 1];
    const size_t next = format.find('%', i + 2);
    visit(letter, format.substr(i + 2, next == std::string_view::npos ? next : next - i - 2));
    i = next;
  }
}

std::string TimeSeparatorOf(std::string_view time_format) {
  std::optional<std::string_view> after_hour;
  ForEachConversion(time_format, [&](char letter, std::string_view literal) {
    if (!after_hour && std::string_view("HIkl").find(letter) != std::string_view::npos) {
      after_hour = literal;
    }
  });
  if (after_hour && (after_hour->empty() || IsOneCharacter(*after_hour))) {
    return std::string(*after_hour);
  }
  return ":";
}

// Sets the order and separator from the date format; leaves the C locale's
// when the format lacks a day, a month or a year.
void ReadDateFormat(std::string_view date_format, FormatSettings& settings) {
  std::string order;  // "d", "m" and "y" in the order they appear
  std::string_view first_separator;
  ForEachConversion(date_format, [&](char letter, std::string_view literal) {
    char field = 0;
    if (letter == 'd' || letter == 'e') field = 'd';
    if (letter == 'm' || letter == 'b' || letter == 'B' || letter == 'h') field = 'm';
    if (letter == 'y' || letter == 'Y') field = 'y';
    if (field == 0 || order.find(field) != std::string::npos) return;
    if (order.empty()) first_separator = literal;
    order += field;
  });
  if (order.size() != 3) return;
  if (order[0] == 'y') {
    settings.date_order = DateOrder::kYearMonthDay;
  } else if (order.find('d') < order.find('m')) {
    settings.date_order = DateOrder::kDayMonthYear;
  } else {
    settings.date_order = DateOrder::kMonthDayYear;
  }
  if (IsOneCharacter(first_separator)) settings.date_separator = std::string(first_separator);
}

// --- Reading a date-time text. Each reader consumes what it reads from rest.

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
};

struct Time {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int32_t microsecond = 0;
};

// Which times a date form takes: the fields needed at least, and whether an
// AM/PM symbol may follow on a 12-hour clock.
struct TimeForm {
  int min_fields;
  bool allow_am_pm;
};

constexpr TimeForm kLocaleTime{1, true};
constexpr TimeForm kIsoTime{2, false};
constexpr TimeForm kTimeAlone{2, true};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SkipBlanks(std::string_view& rest) {
  const size_t before = rest.size();
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return rest.size() != before;
}

bool Consume(std::string_view& rest, std::string_view literal) {
  if (literal.empty() || !rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

bool ConsumeIgnoringCase(std::string_view& rest, std::string_view literal) {
  if (literal.empty() || rest.size() < literal.size()) return false;
  for (size_t i = 0; i < literal.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(rest[i]) != lower(literal[i])) return false;
  }
  rest.remove_prefix(literal.size());
  return true;
}

// Reads up to max_digits decimal digits; returns how many it read.
int ReadDigits(std::string_view& rest, int max_digits, int& value) {
  int digits = 0;
  value = 0;
  while (digits < max_digits && !rest.empty() && IsDigit(rest.front())) {
    value = value * 10 + (rest.front() - '0');
    rest.remove_prefix(1);
    ++digits;
  }
  return digits;
}

// Three fields in the locale's order: day and month of 1 or 2 digits, the
// year of 2 or 4.
bool ReadLocaleDate(std::string_view& rest, const FormatSettings& settings, Date& date) {
  int values[3];
  int digits[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && !Consume(rest, settings.date_separator)) return false;
    digits[i] = ReadDigits(rest, 4, values[i]);
  }
  const int year_index = settings.date_order == DateOrder::kYearMonthDay ? 0 : 2;
  const int month_index = settings.date_order == DateOrder::kMonthDayYear ? 0 : 1;
  const int day_index = 3 - year_index - month_index;
  if (digits[year_index] != 2 && digits[year_index] != 4) return false;
  for (int index : {month_index, day_index}) {
    if (digits[index] < 1 || digits[index] > 2) return false;
  }
  date.year = values[year_index];
  if (digits[year_index] == 2) date.year += date.year < 50 ? 2000 : 1900;
  date.month = values[month_index];
  date.day = values[day_index];
  return true;
}

bool ReadIsoDate(std::string_view& rest, const FormatSettings&, Date& date) {
  return ReadDigits(rest, 4, date.year) == 4 && Consume(rest, "-") &&
         ReadDigits(rest, 2, date.month) > 0 && Consume(rest, "-") &&
         ReadDigits(rest, 2, date.day) > 0;
}

// Reads one or more fraction digits as microseconds; digits past the sixth
// are read and dropped.
bool ReadFraction(std::string_view& rest, int32_t& microsecond) {
  int value = 0;
  const int digits = ReadDigits(rest, 6, value);
  if (digits == 0) return false;
  for (int i = digits; i < 6; ++i) value *= 10;
  microsecond = value;
  while (!rest.empty() && IsDigit(rest.front())) rest.remove_prefix(1);
  return true;
}

// Applies an AM/PM symbol, if one follows, to a 12-hour clock's hour.
bool ReadAmPm(std::string_view& rest, const FormatSettings& settings, int& hour) {
  std::string_view after = rest;
  SkipBlanks(after);
  const bool am = ConsumeIgnoringCase(after, settings.am_symbol);
  if (!am && !ConsumeIgnoringCase(after, settings.pm_symbol)) return true;
  if (hour < 1 || hour > 12) return false;
  hour = hour % 12 + (am ? 0 : 12);
  rest = after;
  return true;
}

bool ReadTime(std::string_view& rest, const FormatSettings& settings, TimeForm form, Time& time) {
  int values[3] = {0, 0, 0};
  if (ReadDigits(rest, 2, values[0]) == 0) return false;
  // One time uses one separator: ":" or the locale's.
  std::string_view separator;
  if (rest.starts_with(':')) {
    separator = ":";
  } else if (!settings.time_separator.empty() && rest.starts_with(settings.time_separator)) {
    separator = settings.time_separator;
  }
  int fields = 1;
  while (fields < 3 && Consume(rest, separator)) {
    if (ReadDigits(rest, 2, values[fields++]) == 0) return false;
  }
  if (fields < form.min_fields) return false;
  if (fields == 3 && Consume(rest, ".") && !ReadFraction(rest, time.microsecond)) return false;
  time.hour = values[0];
  time.minute = values[1];
  time.second = values[2];
  return !form.allow_am_pm || !settings.UsesTwelveHourClock() ||
         ReadAmPm(rest, settings, time.hour);
}

using DateReader = bool (*)(std::string_view&, const FormatSettings&, Date&);

// A date of the given form, optionally followed by blanks and a time.
std::optional<TDateTime> ReadDateAndTime(std::string_view text, const FormatSettings& settings,
                                         DateReader read_date, TimeForm time_form) {
  Date date;
  Time time;
  if (!read_date(text, settings, date)) return std::nullopt;
  if (!text.empty() &&
      (!SkipBlanks(text) || !ReadTime(text, settings, time_form, time) || !text.empty())) {
    return std::nullopt;
  }
  return TDateTime::TryEncode(date.year, date.month, date.day, time.hour, time.minute, time.second,
                              time.microsecond);
}

std::optional<TDateTime> ReadTimeAlone(std::string_view text, const FormatSettings& settings) {
  Time time;
  if (!ReadTime(text, settings, kTimeAlone, time) || !text.empty()) return std::nullopt;
  return TDateTime::TryEncode(1899, 12, 30, time.hour, time.minute, time.second, time.microsecond);
}

}  // namespace

bool FormatSettings::UsesTwelveHourClock() const {
  bool twelve_hour = false;
  ForEachConversion(time_format, [&](char letter, std::string_view) {
    twelve_hour = twelve_hour || letter == 'I' || letter == 'l';
  });
  return twelve_hour;
}

FormatSettings DeriveFormatSettings(const LocaleFormats& formats) {
  FormatSettings settings;
  settings.time_format = ExpandFormat(formats.time_format, formats, kExpansionDepth);
  settings.time_separator = TimeSeparatorOf(settings.time_format);
  ReadDateFormat(ExpandFormat(formats.date_format, formats, kExpansionDepth), settings);
  if (!formats.am.empty()) settings.am_symbol = formats.am;
  if (!formats.pm.empty()) settings.pm_symbol = formats.pm;
  return settings;
}

FormatSettings ReadFormatSettings() {
  return DeriveFormatSettings(LocaleFormats{nl_langinfo(D_FMT), nl_langinfo(T_FMT),
                                            nl_langinfo(T_FMT_AMPM), nl_langinfo(AM_STR),
                                            nl_langinfo(PM_STR)});
}

bool TryStrToDateTime(std::string_view text, const FormatSettings& settings, TDateTime& out) {
  const std::string_view trimmed = Trim(text);
  std::optional<TDateTime> value = ReadDateAndTime(trimmed, settings, ReadLocaleDate, kLocaleTime);
  if (!value) value = ReadDateAndTime(trimmed, settings, ReadIsoDate, kIsoTime);
  if (!value) value = ReadTimeAlone(trimmed, settings);
  if (!value) return false;
  out = *value;
  return true;
}

}  // namespace grade_migrate
