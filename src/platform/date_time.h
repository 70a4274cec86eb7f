// A local date and time, as the database readings and the console use it.
#ifndef GRADE_MIGRATE_PLATFORM_DATE_TIME_H_
#define GRADE_MIGRATE_PLATFORM_DATE_TIME_H_

#include <cstdint>
#include <optional>

namespace grade_migrate {

// The calendar fields of a date-time, whole seconds. A plain value.
struct DateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DateTimeParts&) const = default;
};

// A local date and time (no time zone), held as microseconds since the zero
// date-time 1899-12-30 00:00:00 in the proleptic Gregorian calendar. A small
// value type: copy it freely. Nothing here throws.
class TDateTime {
 public:
  // The zero date-time, which a NULL date-time reading gives.
  TDateTime() = default;

  // The date-time of the given fields, or nullopt when they name no real
  // moment: year outside 1..9999, month outside 1..12, a day past the month's
  // end (leap years counted), hour > 23, minute or second > 59, microsecond
  // outside 0..999999.
  static std::optional<TDateTime> TryEncode(int year, int month, int day, int hour, int minute,
                                            int second, int32_t microsecond);

  // The current local time from the system clock.
  static TDateTime Now();

  // The fields after rounding to the nearest millisecond (half up); the
  // milliseconds themselves are dropped. 10:20:59.9996 gives 10:21:00, and
  // 9999-12-31 23:59:59.9995 gives year 10000.
  DateTimeParts DecodeRounded() const;

  // Microseconds since the zero date-time; negative before it.
  int64_t microseconds() const { return microseconds_; }

  bool operator==(const TDateTime&) const = default;

 private:
  explicit TDateTime(int64_t microseconds) : microseconds_(microseconds) {}

  // The fields must already be valid.
  static TDateTime FromValidParts(int year, int month, int day, int hour, int minute, int second,
                                  int32_t microsecond);

  int64_t microseconds_ = 0;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_DATE_TIME_H_
