// Decoding of JSON string contents.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_STRING_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_STRING_H_

#include <string>
#include <string_view>

namespace grade_migrate {

// Decodes the characters between a string token's quotation marks, which the
// lexer has checked: the escapes of the standard are decoded, a backslash
// before any other character stands for that character, and a "\u" escape
// becomes UTF-8, a surrogate pair as its one character and a lone surrogate
// as U+FFFD. Other bytes are copied as they are. Throws only std::bad_alloc.
std::string DecodeJsonString(std::string_view contents);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_STRING_H_
