/*
 * Checks TDateTime as a signed count of microseconds from 1899-12-30 00:00:00. A few known day
 * numbers fix the scale, and a walk through the calendar then ties each day of years 1 to 9999 to
 * the day before it. Other tests cover the fields that TryEncode refuses, the rounding and carries
 * of DecodeRounded, and Now, which is held between two readings of the system clock.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace grade_migrate {
namespace {

// 24 * 60 * 60 * 1'000'000, which is too large for 32 bits.
constexpr int64_t kMicrosPerDay = 86'400'000'000;

// For fields that the caller knows to be valid. If encoding fails, it records a test failure and
// returns the zero date-time, so the caller can go on; an ASSERT can't be used in a function that
// returns a value.
TDateTime Encode(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                 int32_t microsecond = 0) {
  std::optional<TDateTime> value =
      TDateTime::TryEncode(year, month, day, hour, minute, second, microsecond);
  EXPECT_TRUE(value.has_value()) << year << "-" << month << "-" << day;
  return value.value_or(TDateTime());
}

TEST(DateTimeTest, DefaultIsTheZeroDateTime) {
  EXPECT_EQ(TDateTime(), Encode(1899, 12, 30));
  EXPECT_EQ(TDateTime().microseconds(), 0);
  EXPECT_EQ(TDateTime().DecodeRounded(), (DateTimeParts{1899, 12, 30, 0, 0, 0}));
}

// Day numbers that other date-time values of this kind agree on.
TEST(DateTimeTest, DaysCountFromTheZeroDate) {
  struct Case {
    int year, month, day;
    // Signed, because dates before 1899-12-30 count down from zero.
    int64_t days;
  };
  const Case cases[] = {
      {1899, 12, 31, 1},   {1900, 1, 1, 2},    {1900, 3, 1, 61},   {1970, 1, 1, 25569},
      {2000, 1, 1, 36526}, {1899, 12, 29, -1}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const Case& c : cases) {
    // For 1900-03-01: January 1 is day 2, January's 31 days lead to day 33, and February's 28 days
    // lead to day 61. It would be 62 if 1900 were taken for a leap year.
    EXPECT_EQ(Encode(c.year, c.month, c.day).microseconds(), c.days * kMicrosPerDay)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(DateTimeTest, TryEncodeRejectsImpossibleFields) {
  struct Case {
    int year, month, day, hour, minute, second;
    int32_t microsecond;
  };
  // Each row has a single field one step outside its range, so no other field can be the cause of
  // the refusal. Second 60 is refused too, so a leap second has no encoding.
  const Case cases[] = {
      {2024, 0, 10, 0, 0, 0, 0},        {2024, 13, 1, 0, 0, 0, 0}, {2024, 1, 0, 0, 0, 0, 0},
      {2024, 1, 32, 0, 0, 0, 0},        {2024, 4, 31, 0, 0, 0, 0}, {2023, 2, 29, 0, 0, 0, 0},
      {1900, 2, 29, 0, 0, 0, 0},        {2024, 2, 30, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
      {10000, 1, 1, 0, 0, 0, 0},        {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, -1, 0, 0, 0},
      {2024, 1, 1, 0, 60, 0, 0},        {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, -1},
      {2024, 1, 1, 0, 0, 0, 1'000'000},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(
        TDateTime::TryEncode(c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond))
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second << "." << c.microsecond;
  }
}

TEST(DateTimeTest, LeapDaysExistOnlyInLeapYears) {
  // 2000 and 1600 are divisible by 400; 4 and 9996 are the first and last leap years of the range.
  for (int year : {2024, 2000, 1600, 4, 9996}) {
    EXPECT_TRUE(TDateTime::TryEncode(year, 2, 29, 0, 0, 0, 0)) << year;
  }
  // 1900 and 2100 are divisible by 100 but not by 400, so they have no leap day.
  for (int year : {2023, 1900, 2100, 1, 9999}) {
    EXPECT_FALSE(TDateTime::TryEncode(year, 2, 29, 0, 0, 0, 0)) << year;
  }
}

// Walks every day of years 1 to 9999: each is one day after the one before
// and decodes to its own fields, so no month length or leap rule is off.
TEST(DateTimeTest, EveryDayFollowsTheDayBefore) {
  DateTimeParts date{1, 1, 1, 0, 0, 0};
  // Encoded once and from then on only added to, so a jump or a repeat in the encoder shows up as
  // a difference.
  int64_t expected = Encode(1, 1, 1).microseconds();
  int64_t day_count = 0;
  while (true) {
    std::optional<TDateTime> value =
        TDateTime::TryEncode(date.year, date.month, date.day, 0, 0, 0, 0);
    ASSERT_TRUE(value) << date.year << "-" << date.month << "-" << date.day;
    ASSERT_EQ(value->microseconds(), expected) << date.year << "-" << date.month << "-" << date.day;
    ASSERT_EQ(value->DecodeRounded(), date);
    ++day_count;
    expected += kMicrosPerDay;
    // Month lengths are taken from TryEncode itself: if the next day number is refused, the month
    // is over. A wrong length could therefore pass the checks above, and the total after the loop
    // is what exposes it.
    if (TDateTime::TryEncode(date.year, date.month, date.day + 1, 0, 0, 0, 0)) {
      ++date.day;
    } else if (date.month < 12) {
      date = {date.year, date.month + 1, 1, 0, 0, 0};
    } else if (date.year < 9999) {
      date = {date.year + 1, 1, 1, 0, 0, 0};
    } else {
      break;
    }
  }
  // 9999 * 365 days plus 2424 leap days (2499 - 99 + 24).
  EXPECT_EQ(day_count, 3'652'059);
}

TEST(DateTimeTest, DecodeRoundsToTheNearestMillisecond) {
  struct Case {
    int year, month, day, hour, minute, second;
    int32_t microsecond;
    DateTimeParts expected;
  };
  // The value is rounded to a millisecond, halves upward, and the milliseconds are then dropped.
  // So 59.999499 s becomes 59.999 and stays at second 59, while 59.999500 s becomes 60.000 and
  // carries into the minute. The carry can reach year 10000, which TryEncode refuses. The row at
  // 1899-12-29 23:59:59.9996 holds -400 microseconds and rounds to zero.
  const Case cases[] = {
      {2024, 5, 6, 10, 20, 59, 999'600, {2024, 5, 6, 10, 21, 0}},
      {2024, 5, 6, 10, 20, 30, 400'000, {2024, 5, 6, 10, 20, 30}},
      {2024, 5, 6, 10, 20, 59, 999'499, {2024, 5, 6, 10, 20, 59}},
      {2024, 5, 6, 10, 20, 59, 999'500, {2024, 5, 6, 10, 21, 0}},
      {2024, 12, 31, 23, 59, 59, 999'500, {2025, 1, 1, 0, 0, 0}},
      {2024, 2, 28, 23, 59, 59, 999'600, {2024, 2, 29, 0, 0, 0}},
      {2023, 2, 28, 23, 59, 59, 999'600, {2023, 3, 1, 0, 0, 0}},
      // Before the zero date-time the value is negative.
      {1899, 12, 29, 23, 59, 59, 999'600, {1899, 12, 30, 0, 0, 0}},
      {1899, 12, 29, 12, 30, 15, 250'000, {1899, 12, 29, 12, 30, 15}},
      {1600, 3, 1, 0, 0, 0, 400, {1600, 3, 1, 0, 0, 0}},
      {1, 1, 1, 0, 0, 0, 0, {1, 1, 1, 0, 0, 0}},
      {9999, 12, 31, 23, 59, 59, 999'499, {9999, 12, 31, 23, 59, 59}},
      {9999, 12, 31, 23, 59, 59, 999'500, {10000, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const TDateTime value =
        Encode(c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond);
    const DateTimeParts parts = value.DecodeRounded();
    EXPECT_EQ(parts, c.expected) << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":"
                                 << c.minute << ":" << c.second << "." << c.microsecond
                                 << " decoded as " << parts.year << "-" << parts.month << "-"
                                 << parts.day << " " << parts.hour << ":" << parts.minute << ":"
                                 << parts.second;
  }
}

// The seconds of the clock that Now reads: time() reads a coarser one, which
// may still show the second before.
std::time_t RealtimeSeconds() {
  // CLOCK_REALTIME counts in UTC; the whole seconds are kept and the nanoseconds dropped.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(DateTimeTest, NowIsTheLocalTime) {
  const std::time_t before = RealtimeSeconds();
  const TDateTime now = TDateTime::Now();
  const std::time_t after = RealtimeSeconds();
  // Breaks the seconds down in the local time zone. tm_year counts from 1900 and tm_mon from 0,
  // and a tm_sec of 60 is lowered to 59 because TryEncode refuses it.
  const auto local = [](std::time_t t) {
    std::tm fields{};
    localtime_r(&t, &fields);
    return Encode(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                  fields.tm_min, fields.tm_sec > 59 ? 59 : fields.tm_sec);
  };
  EXPECT_GE(now.microseconds(), local(before).microseconds());
  // The later reading lost its fraction, so Now may lie up to a second beyond it; the added second
  // makes up for that.
  EXPECT_LT(now.microseconds(), local(after).microseconds() + 1'000'000);
}

}  // namespace
}  // namespace grade_migrate
