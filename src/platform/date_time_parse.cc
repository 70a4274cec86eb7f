/*
 * Parses a date and time by trying three forms in turn: the locale's date, the year-first date and
 * a time alone. Small readers each take a prefix off a string_view passed by reference and report
 * whether it matched, while the form functions work on their own copy, so a failed attempt does
 * not disturb the next. The readers mostly check digit counts and separators; TDateTime::TryEncode
 * then decides whether the numbers name a real date and time.
 */
#include "platform/date_time_parse.h"

#include <optional>

namespace grade_migrate {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The fields read so far; each reader below consumes what it reads from rest.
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

// A locale date may be followed by a bare hour, as in "3/4/2020 7". A time alone needs two fields,
// so that a plain number such as "7" is not taken for a time.
constexpr TimeForm kLocaleTime{1, true};
constexpr TimeForm kIsoTime{2, false};
constexpr TimeForm kTimeAlone{2, true};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Tells whether at least one blank was removed, which ReadDateAndTime uses to insist on a gap
// between date and time.
bool SkipBlanks(std::string_view& rest) {
  const size_t before = rest.size();
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return rest.size() != before;
}

// An empty literal never matches. ReadTime relies on this: with no separator found, its loop ends
// after the hour.
bool Consume(std::string_view& rest, std::string_view literal) {
  if (literal.empty() || !rest.starts_with(literal)) return false;
  rest.remove_prefix(literal.size());
  return true;
}

// Folds ASCII letters only; other bytes must match exactly. On failure rest is left as it was.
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
    // Callers ask for at most six digits, so the value fits an int.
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
    // Any field may take four digits at this point; the widths are checked below, once it is known
    // which field is the year.
    digits[i] = ReadDigits(rest, 4, values[i]);
  }
  const int year_index = settings.date_order == DateOrder::kYearMonthDay ? 0 : 2;
  const int month_index = settings.date_order == DateOrder::kMonthDayYear ? 0 : 1;
  // The three indices are 0, 1 and 2 in some order and add up to 3. For month-day-year, year 2 and
  // month 0 leave 1 for the day.
  const int day_index = 3 - year_index - month_index;
  if (digits[year_index] != 2 && digits[year_index] != 4) return false;
  for (int index : {month_index, day_index}) {
    if (digits[index] < 1 || digits[index] > 2) return false;
  }
  date.year = values[year_index];
  // The number of digits decides, not the value: "49" becomes 2049, but "0049" stays year 49.
  if (digits[year_index] == 2) date.year += date.year < 50 ? 2000 : 1900;
  date.month = values[month_index];
  date.day = values[day_index];
  return true;
}

// The settings parameter is there to match DateReader and is not used. Month and day may have a
// single digit.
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
  // Scales a short fraction up to microseconds: "5" is read as 5 and becomes 500000.
  for (int i = digits; i < 6; ++i) value *= 10;
  microsecond = value;
  while (!rest.empty() && IsDigit(rest.front())) rest.remove_prefix(1);
  return true;
}

// Applies an AM/PM symbol, if one follows, to a 12-hour clock's hour.
bool ReadAmPm(std::string_view& rest, const FormatSettings& settings, int& hour) {
  // Works on a copy, so that rest keeps its blanks when no symbol follows.
  std::string_view after = rest;
  SkipBlanks(after);
  const bool am = ConsumeIgnoringCase(after, settings.am_symbol);
  // Without a symbol the hour stands as read, so "15:30" is accepted on a 12-hour clock too.
  if (!am && !ConsumeIgnoringCase(after, settings.pm_symbol)) return true;
  if (hour < 1 || hour > 12) return false;
  // The remainder turns 12 into 0 first: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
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
    // A separator must be followed by digits, so "10:" fails instead of reading as 10 o'clock.
    if (ReadDigits(rest, 2, values[fields++]) == 0) return false;
  }
  if (fields < form.min_fields) return false;
  // A fraction is looked for only after seconds; after "10:20" a "." is left in rest and the
  // caller refuses the text.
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
  // A date with nothing after it keeps the zeros of Time and means midnight. Otherwise the blanks
  // and the time must use up the whole text.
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
  // On the zero date the result is just the time of day: "10:30" gives 37,800,000,000
  // microseconds.
  return TDateTime::TryEncode(1899, 12, 30, time.hour, time.minute, time.second, time.microsecond);
}

}  // namespace

bool TryStrToDateTime(std::string_view text, const FormatSettings& settings, TDateTime& out) {
  const std::string_view trimmed = Trim(text);
  // The locale's form goes first and so wins where a text fits both date forms. "2024-03-05" in a
  // day-first locale with "-" fails here, since a day cannot have four digits, and is then read by
  // the second form.
  std::optional<TDateTime> value = ReadDateAndTime(trimmed, settings, ReadLocaleDate, kLocaleTime);
  if (!value) value = ReadDateAndTime(trimmed, settings, ReadIsoDate, kIsoTime);
  if (!value) value = ReadTimeAlone(trimmed, settings);
  if (!value) return false;
  out = *value;
  return true;
}

}  // namespace grade_migrate
