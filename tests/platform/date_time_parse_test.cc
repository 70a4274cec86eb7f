/*
 * Runs tables of texts through TryStrToDateTime, each with its own FormatSettings. An accepted
 * text must give the same microseconds as TDateTime::TryEncode gives for the expected fields; a
 * refused text must return false and leave the output argument as it was. Both tables use settings
 * built by hand, so they don't depend on the process locale. The last test takes its settings from
 * ReadFormatSettings instead, which has to run while the ScopedLocale is in force.
 */
#include "platform/date_time_parse.h"

#include <gtest/gtest.h>

#include "support/scoped_locale.h"

namespace grade_migrate {
namespace {

using ::grade_migrate::testing::kFinnishMissing;
using ::grade_migrate::testing::ScopedLocale;

// Sets four fields and leaves the AM and PM symbols at their defaults. The two separators are both
// plain strings, the time's first and the date's third, so swapping them still compiles.
FormatSettings Settings(const char* time_separator, DateOrder order, const char* date_separator,
                        const char* time_format) {
  FormatSettings settings;
  settings.time_separator = time_separator;
  settings.date_order = order;
  settings.date_separator = date_separator;
  settings.time_format = time_format;
  return settings;
}

// Left wholly at the defaults. The "C" rows hold only while these mean month first, "/" in dates,
// ":" in times and a 24-hour clock.
const FormatSettings kC;
const FormatSettings kFinnish = Settings(".", DateOrder::kDayMonthYear, ".", "%H.%M.%S");
const FormatSettings kGerman = Settings(":", DateOrder::kDayMonthYear, ".", "%H:%M:%S");
const FormatSettings kUs = Settings(":", DateOrder::kMonthDayYear, "/", "%I:%M:%S %p");
// The format runs the digits together, yet the tables expect "10:20:30" to be read and "102030" to
// be refused under these settings.
const FormatSettings kNoSeparator = Settings("", DateOrder::kYearMonthDay, "-", "%H%M%S");

struct ReadCase {
  // Only labels failures; no locale of this name is set for the row.
  const char* settings_name;
  const FormatSettings* settings;
  const char* text;
  // The expected fields, on a 24-hour clock: "1:05PM" expects hour 13, "12:00 AM" hour 0 and
  // "12:00 pm" hour 12.
  int year, month, day, hour, minute, second;
  // The fraction's digits scaled to six places, with further ones cut off: ".5" is 500'000 and
  // ".1234567" is 123'456.
  int32_t microsecond;
};

// Two-digit years split between 49 and 50: "1/2/49" is in 2049 and "1/2/50" in 1950. An hour alone
// may follow a date in the locale's order, as in "1/2/50 7", but the reject table refuses it after
// the year-first form.
const ReadCase kReadCases[] = {
    // The C locale's short date, with and without a time.
    {"C", &kC, "12/31/2024", 2024, 12, 31, 0, 0, 0, 0},
    {"C", &kC, "12/31/24 10:20", 2024, 12, 31, 10, 20, 0, 0},
    {"C", &kC, "1/2/49 1:02:03", 2049, 1, 2, 1, 2, 3, 0},
    {"C", &kC, "1/2/50 7", 1950, 1, 2, 7, 0, 0, 0},
    {"C", &kC, "02/29/2024 23:59:59.999", 2024, 2, 29, 23, 59, 59, 999'000},
    {"C", &kC, "  12/31/2024   10:20:30  ", 2024, 12, 31, 10, 20, 30, 0},
    // The form the tool writes, which the C locale's order alone would refuse.
    {"C", &kC, "2024-05-06 10:20:30", 2024, 5, 6, 10, 20, 30, 0},
    {"C", &kC, "2024-05-06 10:20", 2024, 5, 6, 10, 20, 0, 0},
    {"C", &kC, "2024-05-06", 2024, 5, 6, 0, 0, 0, 0},
    {"C", &kC, "2024-05-06 10:20:30.5", 2024, 5, 6, 10, 20, 30, 500'000},
    {"C", &kC, "2024-05-06 10:20:30.1234567", 2024, 5, 6, 10, 20, 30, 123'456},
    {"C", &kC, "0001-01-01 00:00:00", 1, 1, 1, 0, 0, 0, 0},
    // A time alone is on the zero date.
    {"C", &kC, "10:20", 1899, 12, 30, 10, 20, 0, 0},
    {"C", &kC, "10:20:30.250", 1899, 12, 30, 10, 20, 30, 250'000},
    // A locale whose time separator is ".".
    {"fi_FI", &kFinnish, "31.12.2024 23.59.59", 2024, 12, 31, 23, 59, 59, 0},
    {"fi_FI", &kFinnish, "31.12.24 23:59:59", 2024, 12, 31, 23, 59, 59, 0},
    {"fi_FI", &kFinnish, "2024-05-06 10.20.30", 2024, 5, 6, 10, 20, 30, 0},
    {"fi_FI", &kFinnish, "2024-05-06 10:20:30", 2024, 5, 6, 10, 20, 30, 0},
    {"fi_FI", &kFinnish, "2024-05-06 10.20.30.5", 2024, 5, 6, 10, 20, 30, 500'000},
    {"fi_FI", &kFinnish, "10.20", 1899, 12, 30, 10, 20, 0, 0},
    // Day first, ":" between the time's fields.
    {"de_DE", &kGerman, "06.05.2024 10:20:30", 2024, 5, 6, 10, 20, 30, 0},
    {"de_DE", &kGerman, "2024-05-06 10:20:30", 2024, 5, 6, 10, 20, 30, 0},
    // A 12-hour clock.
    {"en_US", &kUs, "12/31/2024 11:59:59 PM", 2024, 12, 31, 23, 59, 59, 0},
    {"en_US", &kUs, "12/31/2024 12:00 AM", 2024, 12, 31, 0, 0, 0, 0},
    {"en_US", &kUs, "12/31/2024 12:00 pm", 2024, 12, 31, 12, 0, 0, 0},
    {"en_US", &kUs, "12/31/2024 1:05PM", 2024, 12, 31, 13, 5, 0, 0},
    {"en_US", &kUs, "12/31/2024 13:00", 2024, 12, 31, 13, 0, 0, 0},
    {"en_US", &kUs, "10:20 PM", 1899, 12, 30, 22, 20, 0, 0},
    // A locale that writes no time separator: only ":" separates.
    {"no separator", &kNoSeparator, "2024-05-06 10:20:30", 2024, 5, 6, 10, 20, 30, 0},
};

TEST(TryStrToDateTimeTest, ReadsTheAcceptedForms) {
  for (const ReadCase& c : kReadCases) {
    TDateTime value;
    EXPECT_TRUE(TryStrToDateTime(c.text, *c.settings, value))
        << c.settings_name << " \"" << c.text << "\"";
    const std::optional<TDateTime> expected =
        TDateTime::TryEncode(c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond);
    // Stops at a row whose expected fields are themselves impossible, since the next check
    // dereferences the optional.
    ASSERT_TRUE(expected);
    EXPECT_EQ(value.microseconds(), expected->microseconds())
        << c.settings_name << " \"" << c.text << "\"";
  }
}

struct RejectCase {
  const char* settings_name;
  const FormatSettings* settings;
  const char* text;
};

// Many rows are one step from an accepted text: "12/31/202" has a three-digit year, "10.20:30"
// mixes two separators, and "2024-05-06 10.20.30" is read under the Finnish settings but not here
// under "C".
const RejectCase kRejectCases[] = {
    // Impossible dates and times.
    {"C", &kC, "13/01/2024"},
    {"C", &kC, "02/29/2023"},
    {"C", &kC, "12/31/2024 24:00"},
    {"C", &kC, "12/31/2024 10:60"},
    {"C", &kC, "2024-00-10 00:00:00"},
    {"C", &kC, "0000-01-01 00:00:00"},
    // Texts of no accepted form.
    {"C", &kC, ""},
    {"C", &kC, "   "},
    {"C", &kC, "10"},
    {"C", &kC, "abc"},
    {"C", &kC, "12/31"},
    {"C", &kC, "12/31/202"},
    {"C", &kC, "12/31/02024"},
    {"C", &kC, "12/31/2024x"},
    {"C", &kC, "12/31/202410:20"},
    {"C", &kC, "12/31/2024 10:20 x"},
    {"C", &kC, "12/31/2024 10:20 PM"},
    {"C", &kC, "12/31/2024 10:20:"},
    {"C", &kC, "31.12.2024"},
    {"C", &kC, "2024-05-06T10:20:30"},
    {"C", &kC, "2024-05-06 10"},
    {"C", &kC, "2024-05-06 10.20.30"},
    {"C", &kC, "24-05-06 10:20:30"},
    {"fi_FI", &kFinnish, "10.20:30"},
    {"fi_FI", &kFinnish, "12/31/2024"},
    {"de_DE", &kGerman, "06.05.2024 10.20.30"},
    {"de_DE", &kGerman, "05/06/2024"},
    // Hours a 12-hour clock lacks, and a suffix on the tool's own form.
    {"en_US", &kUs, "12/31/2024 13:00 PM"},
    {"en_US", &kUs, "12/31/2024 0:30 AM"},
    {"en_US", &kUs, "2024-05-06 10:20 PM"},
    {"no separator", &kNoSeparator, "2024-05-06 102030"},
};

TEST(TryStrToDateTimeTest, RejectsOtherTextsLeavingTheValue) {
  // Every field differs from the zero date-time, so a parser that resets its output before failing
  // is caught as well as one that stores a half-read result.
  const TDateTime untouched = TDateTime::TryEncode(2000, 1, 1, 1, 1, 1, 1).value();
  for (const RejectCase& c : kRejectCases) {
    // Set afresh for each row, so a value changed by one row can't affect the next.
    TDateTime value = untouched;
    EXPECT_FALSE(TryStrToDateTime(c.text, *c.settings, value))
        << c.settings_name << " \"" << c.text << "\"";
    EXPECT_EQ(value, untouched) << c.settings_name << " \"" << c.text << "\"";
  }
}

// The settings that a service started with no locale, or in Finland, reads.
TEST(TryStrToDateTimeTest, ReadsTheToolsOwnFormInRealLocales) {
  struct Case {
    const char* locale;
    const char* text;
  };
  const Case cases[] = {
      {"C", "2024-05-06 10:20:30"},
      {"fi_FI.UTF-8", "2024-05-06 10.20.30"},
      {"fi_FI.UTF-8", "06.05.2024 10.20.30"},
  };
  // All the rows spell this same moment; "06.05.2024" has to be read day first to reach it.
  const TDateTime expected = TDateTime::TryEncode(2024, 5, 6, 10, 20, 30, 0).value();
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so one locale's guard is gone before the next is set.
    ScopedLocale locale(c.locale);
    ASSERT_TRUE(locale.switched()) << kFinnishMissing;
    TDateTime value;
    // The settings are read here, after the switch, because they come from the locale in force at
    // the time of the call.
    EXPECT_TRUE(TryStrToDateTime(c.text, ReadFormatSettings(), value)) << c.locale << " " << c.text;
    EXPECT_EQ(value, expected) << c.locale << " " << c.text;
  }
}

}  // namespace
}  // namespace grade_migrate
