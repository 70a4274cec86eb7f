// The date-time text form the tool writes into text columns.
#ifndef GRADE_MIGRATE_DB_COPY_DATE_TIME_TEXT_H_
#define GRADE_MIGRATE_DB_COPY_DATE_TIME_TEXT_H_

#include <string>

#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// "yyyy-mm-dd hh:nn:ss": the value rounded to the nearest millisecond, whole
// seconds, 24-hour clock, the year with at least 4 digits, and each ":" the
// locale's time separator (which may be empty). The zero date-time gives
// "1899-12-30 00:00:00". Never throws (short of memory).
std::string FormatDateTimeText(const TDateTime& value, const FormatSettings& settings);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_DATE_TIME_TEXT_H_
