// Double to text conversion with the platform's float text form.
#ifndef GRADE_MIGRATE_PLATFORM_FLOAT_TEXT_H_
#define GRADE_MIGRATE_PLATFORM_FLOAT_TEXT_H_

#include <string>

namespace grade_migrate {

// Writes value rounded to 15 significant digits without trailing zeros:
// plain for a decimal exponent from 1 to 15 ("1000", "12.5"), "0.000ddd" for
// one from -3 to 0 ("0.5", "0.0001"), otherwise "d.dddE[-]x" ("1E20",
// "1.5E-7"). Zero is "0", infinities are "INF" and "-INF", NaN is "NAN".
// The decimal separator is "." whatever the locale. Never throws but
// std::bad_alloc.
std::string FloatToStr(double value);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_FLOAT_TEXT_H_
