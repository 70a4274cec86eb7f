// The values of JSON number tokens.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_NUMBER_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_NUMBER_H_

#include <string_view>

#include "platform/json/json_data_type.h"

namespace grade_migrate {

// The kind of a number token (lexeme in the JSON number form): an integer
// literal from -(2^63 - 1) to 2^64 - 1 is jdtInt, jdtLong or jdtULong, the
// smallest that holds it; every other number is jdtFloat. Never throws.
TJsonDataType JsonNumberType(std::string_view lexeme, bool is_integer) noexcept;

// The value of a number token rounded to the nearest double; a magnitude too
// large gives an infinity, one too small a zero, both with the sign. Never
// throws.
double JsonNumberToDouble(std::string_view lexeme) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_NUMBER_H_
