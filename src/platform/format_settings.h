// The user's locale's date and time conventions, as its formats give them.
#ifndef GRADE_MIGRATE_PLATFORM_FORMAT_SETTINGS_H_
#define GRADE_MIGRATE_PLATFORM_FORMAT_SETTINGS_H_

#include <string>

namespace grade_migrate {

// The order of day, month and year in the locale's short date.
enum class DateOrder { kMonthDayYear, kDayMonthYear, kYearMonthDay };

// The date and time conventions of one locale. A plain value, read once at
// start-up and fixed for the run; the defaults are the C locale's.
struct FormatSettings {
  // Between hours, minutes and seconds: one character, or empty when the
  // locale writes none.
  std::string time_separator = ":";
  DateOrder date_order = DateOrder::kMonthDayYear;
  // Between the fields of the short date: one character.
  std::string date_separator = "/";
  // The locale's time format in strftime conversions, the composite ones
  // (%T, %R, %r, %X) expanded and flags, widths and E/O modifiers dropped.
  std::string time_format = "%H:%M:%S";
  // The 12-hour clock's suffixes, compared without regard to ASCII case.
  std::string am_symbol = "AM";
  std::string pm_symbol = "PM";

  // True when time_format shows the hour on a 12-hour clock.
  bool UsesTwelveHourClock() const;
};

// The formats a locale gives (nl_langinfo's D_FMT, T_FMT, T_FMT_AMPM,
// AM_STR, PM_STR), unexpanded.
struct LocaleFormats {
  std::string date_format;
  std::string time_format;
  std::string time_format_ampm;
  std::string am;
  std::string pm;
};

// The settings a locale's formats describe. A separator that is longer than
// one character or cannot be found falls back to the C locale's (":" or
// "/"); an empty time separator stays empty. Never throws (short of memory).
FormatSettings DeriveFormatSettings(const LocaleFormats& formats);

// The settings of the current LC_TIME locale; the caller has already called
// setlocale. Never throws (short of memory).
FormatSettings ReadFormatSettings();

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_FORMAT_SETTINGS_H_
