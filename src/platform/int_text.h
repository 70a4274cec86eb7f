// Text to 32-bit integer conversion with the platform's rules: leading
// blanks (U+0020), one sign, decimal or "$"/"x"/"X"/"0x" hexadecimal.
#ifndef GRADE_MIGRATE_PLATFORM_INT_TEXT_H_
#define GRADE_MIGRATE_PLATFORM_INT_TEXT_H_

#include <cstdint>
#include <string_view>

namespace grade_migrate {

// Reads text (UTF-8) as a 32-bit signed integer. Returns false, leaving value
// unchanged, when the text is no valid integer. Never throws.
bool TryStrToInt(std::string_view text, int32_t& value);

// Reads text as TryStrToInt does; returns default_value for an invalid text.
int32_t StrToIntDef(std::string_view text, int32_t default_value);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_INT_TEXT_H_
