/*
 * Checks the text written for a date and time: field widths, the carry from rounding, the
 * separator taken from the settings or the locale, and that the text parses back to the same
 * value.
 */
#include "db/copy/date_time_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/date_time_parse.h"
#include "support/scoped_locale.h"

namespace grade_migrate {
namespace {

using ::grade_migrate::testing::ScopedLocale;

FormatSettings WithTimeSeparator(const char* separator) {
  FormatSettings settings;
  settings.time_separator = separator;
  return settings;
}

TDateTime Encode(int year, int month, int day, int hour, int minute, int second,
                 int32_t microsecond) {
  return TDateTime::TryEncode(year, month, day, hour, minute, second, microsecond).value();
}

TEST(FormatDateTimeTextTest, WritesRoundedFieldsWithTheTimeSeparator) {
  FormatSettings twelve_hour;
  twelve_hour.time_format = "%I:%M:%S %p";
  struct Case {
    TDateTime value;
    FormatSettings settings;
    const char* expected;
  };
  // A fraction of 999'600 microseconds carries through second and minute, 10:20:59 to 10:21:00,
  // and 999'500 on the last day of the year carries as far as the year, while 400'000 is dropped.
  // Years are padded to four digits, and an empty separator runs the time together as 102030.
  const Case cases[] = {
      {TDateTime(), FormatSettings(), "1899-12-30 00:00:00"},
      {Encode(2024, 5, 6, 10, 20, 59, 999'600), FormatSettings(), "2024-05-06 10:21:00"},
      {Encode(2024, 5, 6, 10, 20, 30, 400'000), FormatSettings(), "2024-05-06 10:20:30"},
      {Encode(2024, 12, 31, 23, 59, 59, 999'500), FormatSettings(), "2025-01-01 00:00:00"},
      {Encode(1, 2, 3, 4, 5, 6, 0), FormatSettings(), "0001-02-03 04:05:06"},
      {Encode(987, 11, 12, 0, 0, 0, 0), FormatSettings(), "0987-11-12 00:00:00"},
      // Always the 24-hour clock, whatever the locale's.
      {Encode(2024, 5, 6, 23, 5, 9, 0), twelve_hour, "2024-05-06 23:05:09"},
      {Encode(2024, 5, 6, 10, 20, 30, 0), WithTimeSeparator("."), "2024-05-06 10.20.30"},
      {Encode(2024, 5, 6, 10, 20, 30, 0), WithTimeSeparator(""), "2024-05-06 102030"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTimeText(c.value, c.settings), c.expected);
  }
}

TEST(FormatDateTimeTextTest, UsesTheLocalesTimeSeparator) {
  struct Case {
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"C", "2024-05-06 10:20:30"},
      {"fi_FI.UTF-8", "2024-05-06 10.20.30"},
  };
  for (const Case& c : cases) {
    // The switch has to come before ReadFormatSettings runs below, since the separator is read
    // from the locale in force at that moment.
    ScopedLocale locale(c.locale);
    ASSERT_TRUE(locale.switched())
        << "locale " << c.locale << " is not installed; the test script creates fi_FI.UTF-8 "
        << "with `localedef -i fi_FI -f UTF-8 fi_FI.UTF-8`";
    EXPECT_EQ(FormatDateTimeText(Encode(2024, 5, 6, 10, 20, 30, 0), ReadFormatSettings()),
              c.expected);
  }
}

// A text the tool wrote reads back as the value it was written from, with
// either separator.
TEST(FormatDateTimeTextTest, ReadsBackAsTheSameValue) {
  // The text holds no fraction of a second, so only a value on a whole second can come back equal.
  const TDateTime value = Encode(2024, 2, 29, 7, 8, 9, 0);
  for (const char* separator : {":", "."}) {
    const FormatSettings settings = WithTimeSeparator(separator);
    TDateTime read_back;
    // Writing and reading share one settings object, since the parser has to expect the separator
    // the writer used.
    ASSERT_TRUE(TryStrToDateTime(FormatDateTimeText(value, settings), settings, read_back))
        << separator;
    EXPECT_EQ(read_back, value) << separator;
  }
}

}  // namespace
}  // namespace grade_migrate
