// Reading a text as a date and time, in a locale's conventions or in the
// form this tool writes.
#ifndef GRADE_MIGRATE_PLATFORM_DATE_TIME_PARSE_H_
#define GRADE_MIGRATE_PLATFORM_DATE_TIME_PARSE_H_

#include <string_view>

#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Reads text as a date and time. Accepted, with blanks around:
//  - the locale's short date (its order and separator, 2- or 4-digit year; a
//    2-digit year below 50 is 20xx, else 19xx), optionally followed by blanks
//    and a time h[:n[:s[.fraction]]];
//  - the form this tool writes, yyyy-mm-dd, optionally followed by blanks and
//    hh:nn[:ss[.fraction]];
//  - a time alone, h:n[:s[.fraction]], on the zero date.
// A time's separator is the locale's or ":"; on a 12-hour clock an AM or PM
// symbol may follow it. Fraction digits past microseconds are ignored.
// Returns false, leaving out unchanged, for any other text or an impossible
// date or time. Never throws.
bool TryStrToDateTime(std::string_view text, const FormatSettings& settings, TDateTime& out);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_DATE_TIME_PARSE_H_
