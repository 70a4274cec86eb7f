/*
 * Converts between calendar fields and a single count of microseconds from the zero date-time.
 * Encoding checks the fields, turns the date into a day number relative to 1970-01-01, shifts it
 * to the zero date and adds the time of day. Decoding runs the same path backwards, with floor
 * division at every level so that counts below zero still split into a date and a time of day that
 * is not negative.
 */
#include "platform/date_time.h"

#include <ctime>

namespace grade_migrate {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kMicrosPerDay = kSecondsPerDay * kMicrosPerSecond;
// Days from 1970-01-01 back to the zero date-time 1899-12-30.
constexpr int64_t kZeroDateDaysFromUnixEpoch = -25'569;

// Division rounding towards minus infinity, so dates before the zero
// date-time decode like those after it.
constexpr int64_t FloorDiv(int64_t a, int64_t b) {
  // C++ division truncates towards zero, so the quotient is lowered by one when there is a
  // remainder and the signs differ: -1 / 1000 gives 0 here, then -1.
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
  if (month == 2) return IsLeapYear(year) ? 29 : 28;
  return (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil: eras of 400 years starting on 1 March).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the shifted year and keeps the month lengths before it regular.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31
  // for April.
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146'097 + day_of_era - 719'468;
}

// The inverse of DaysFromCivil.
void CivilFromDays(int64_t days, DateTimeParts& parts) {
  days += 719'468;
  const int64_t era = FloorDiv(days, 146'097);
  const int64_t day_of_era = days - era * 146'097;
  // The corrections take out leap days before dividing by 365. On the last day of an era, 146096 -
  // 100 + 4 - 1 = 145999 gives year 399; without the final term it would give 400.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  parts.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  parts.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  // Uses parts.month, so the month must be set first.
  parts.year = static_cast<int>(year_of_era + era * 400 + (parts.month <= 2 ? 1 : 0));
}

}  // namespace

std::optional<TDateTime> TDateTime::TryEncode(int year, int month, int day, int hour, int minute,
                                              int second, int32_t microsecond) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  // Must follow the month check, because DaysInMonth answers 31 for a month outside 1..12.
  if (day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return std::nullopt;
  }
  if (microsecond < 0 || microsecond >= kMicrosPerSecond) return std::nullopt;
  return FromValidParts(year, month, day, hour, minute, second, microsecond);
}

TDateTime TDateTime::FromValidParts(int year, int month, int day, int hour, int minute, int second,
                                    int32_t microsecond) {
  const int64_t days = DaysFromCivil(year, month, day) - kZeroDateDaysFromUnixEpoch;
  const int64_t seconds = (hour * 60 + minute) * 60 + second;
  return TDateTime(days * kMicrosPerDay + seconds * kMicrosPerSecond + microsecond);
}

TDateTime TDateTime::Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second (tm_sec 60) is held as the second before it.
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return FromValidParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min, second, static_cast<int32_t>(now.tv_nsec / 1000));
}

DateTimeParts TDateTime::DecodeRounded() const {
  // Rounding comes before the split so that a carry reaches every field. A count of -1000 becomes
  // -1 millisecond, second -1 and day -1, leaving second 86399: 1899-12-29 23:59:59.
  const int64_t milliseconds = FloorDiv(microseconds_ + 500, 1000);
  const int64_t seconds = FloorDiv(milliseconds, 1000);
  const int64_t days = FloorDiv(seconds, kSecondsPerDay);
  const int64_t second_of_day = seconds - days * kSecondsPerDay;
  DateTimeParts parts;
  CivilFromDays(days + kZeroDateDaysFromUnixEpoch, parts);
  parts.hour = static_cast<int>(second_of_day / 3600);
  parts.minute = static_cast<int>(second_of_day / 60 % 60);
  parts.second = static_cast<int>(second_of_day % 60);
  return parts;
}

}  // namespace grade_migrate
