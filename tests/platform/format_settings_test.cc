/*
 * Checks how a locale's format strings become FormatSettings. The table gives DeriveFormatSettings
 * literal formats, so those cases need no installed locale. The ReadFormatSettings tests switch
 * the process locale first and check what is read from it, which for Finnish requires that locale
 * on the machine.
 */
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/scoped_locale.h"

namespace grade_migrate {
namespace {

using ::grade_migrate::testing::kFinnishMissing;
using ::grade_migrate::testing::ScopedLocale;

// Gives failures a readable order instead of a raw enum value.
const char* OrderName(DateOrder order) {
  switch (order) {
    case DateOrder::kMonthDayYear:
      return "MDY";
    case DateOrder::kDayMonthYear:
      return "DMY";
    case DateOrder::kYearMonthDay:
      return "YMD";
  }
  return "?";
}

struct DeriveCase {
  const char* name;
  // In order: the date format, the time format, the 12-hour time format, and the AM and PM
  // symbols. Empty strings stand for what a locale doesn't provide.
  LocaleFormats formats;
  // A separator longer than one character gives way to ":", as with "%H h %M", but fields with
  // nothing between them give an empty string, as with "%H%M%S".
  const char* time_separator;
  DateOrder date_order;
  // Falls back to "/" when the date format yields no usable separator: "%Y. %m. %d." has two
  // characters between its fields, and "%A" has no numeric field at all.
  const char* date_separator;
  // The format after composites are written out and flags and modifiers dropped: "%T" becomes
  // "%H:%M:%S" and "%OH.%OM" becomes "%H.%M". "%r" takes the locale's 12-hour format or, if that
  // is empty, "%I:%M:%S %p". Literal text such as " h " stays, even where the separator falls
  // back.
  const char* time_format;
};

// The formats as glibc's locales give them, and a few that must fall back.
const DeriveCase kDeriveCases[] = {
    {"C",
     {"%m/%d/%y", "%H:%M:%S", "%I:%M:%S %p", "AM", "PM"},
     ":",
     DateOrder::kMonthDayYear,
     "/",
     "%H:%M:%S"},
    {"fi_FI", {"%d.%m.%Y", "%H.%M.%S", "", "", ""}, ".", DateOrder::kDayMonthYear, ".", "%H.%M.%S"},
    {"de_DE", {"%d.%m.%Y", "%T", "", "", ""}, ":", DateOrder::kDayMonthYear, ".", "%H:%M:%S"},
    {"en_US",
     {"%m/%d/%Y", "%r", "%I:%M:%S %p", "AM", "PM"},
     ":",
     DateOrder::kMonthDayYear,
     "/",
     "%I:%M:%S %p"},
    {"sv_SE", {"%Y-%m-%d", "%H:%M:%S", "", "", ""}, ":", DateOrder::kYearMonthDay, "-", "%H:%M:%S"},
    {"%r without a 12-hour format",
     {"%D", "%r", "", "", ""},
     ":",
     DateOrder::kMonthDayYear,
     "/",
     "%I:%M:%S %p"},
    {"%X and %x", {"%x", "%X", "", "", ""}, ":", DateOrder::kMonthDayYear, "/", "%H:%M:%S"},
    {"%R, %F", {"%F", "%R", "", "", ""}, ":", DateOrder::kYearMonthDay, "-", "%H:%M"},
    {"flags and modifiers",
     {"%-d.%-m.%EY", "%OH.%OM", "", "", ""},
     ".",
     DateOrder::kDayMonthYear,
     ".",
     "%H.%M"},
    {"12-hour %l",
     {"%d/%m/%Y", "%l:%M %p", "", "", ""},
     ":",
     DateOrder::kDayMonthYear,
     "/",
     "%l:%M %p"},
    {"no separator",
     {"%d.%m.%Y", "%H%M%S", "", "", ""},
     "",
     DateOrder::kDayMonthYear,
     ".",
     "%H%M%S"},
    {"long separators",
     {"%Y. %m. %d.", "%H h %M", "", "", ""},
     ":",
     DateOrder::kYearMonthDay,
     "/",
     "%H h %M"},
    {"unreadable", {"%A", "", "", "", ""}, ":", DateOrder::kMonthDayYear, "/", ""},
};

TEST(DeriveFormatSettingsTest, ReadsSeparatorsOrderAndTimeFormat) {
  for (const DeriveCase& c : kDeriveCases) {
    const FormatSettings settings = DeriveFormatSettings(c.formats);
    EXPECT_EQ(settings.time_separator, c.time_separator) << c.name;
    EXPECT_STREQ(OrderName(settings.date_order), OrderName(c.date_order)) << c.name;
    EXPECT_EQ(settings.date_separator, c.date_separator) << c.name;
    EXPECT_EQ(settings.time_format, c.time_format) << c.name;
  }
}

TEST(DeriveFormatSettingsTest, TwelveHourClockAndItsSymbols) {
  // The time format is only "%r", so the 12-hour clock is found through the third string. Symbols
  // that are given keep their case.
  const FormatSettings us = DeriveFormatSettings({"%m/%d/%Y", "%r", "%I:%M:%S %p", "am", "pm"});
  EXPECT_TRUE(us.UsesTwelveHourClock());
  EXPECT_EQ(us.am_symbol, "am");
  EXPECT_EQ(us.pm_symbol, "pm");
  const FormatSettings finnish = DeriveFormatSettings({"%d.%m.%Y", "%H.%M.%S", "", "", ""});
  EXPECT_FALSE(finnish.UsesTwelveHourClock());
  // The locale's symbols are empty here, so the defaults stand in for them.
  EXPECT_EQ(finnish.am_symbol, "AM");
  EXPECT_EQ(finnish.pm_symbol, "PM");
}

TEST(ReadFormatSettingsTest, CLocale) {
  // Has to stay alive until ReadFormatSettings has returned, since that call reads the current
  // locale.
  ScopedLocale locale("C");
  ASSERT_TRUE(locale.switched());
  const FormatSettings settings = ReadFormatSettings();
  EXPECT_EQ(settings.time_separator, ":");
  EXPECT_EQ(settings.date_order, DateOrder::kMonthDayYear);
  EXPECT_EQ(settings.date_separator, "/");
  EXPECT_FALSE(settings.UsesTwelveHourClock());
}

TEST(ReadFormatSettingsTest, FinnishLocale) {
  ScopedLocale locale("fi_FI.UTF-8");
  // A machine without the Finnish locale fails this test; it isn't skipped.
  ASSERT_TRUE(locale.switched()) << kFinnishMissing;
  const FormatSettings settings = ReadFormatSettings();
  EXPECT_EQ(settings.time_separator, ".");
  EXPECT_EQ(settings.date_order, DateOrder::kDayMonthYear);
  EXPECT_EQ(settings.date_separator, ".");
}

}  // namespace
}  // namespace grade_migrate
