// Builds the reader's EJsonParserException with its position in the text.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_FAILURE_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_FAILURE_H_

#include <string>
#include <string_view>

namespace grade_migrate {

// Throws EJsonParserException with message and the position " (1, column)",
// column being one more than the number of characters of text before at
// (text.data() <= at <= text.data() + text.size()). The line is always 1:
// line breaks count as characters.
[[noreturn]] void ThrowJsonParserException(std::string_view text, const char* at,
                                           const std::string& message);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_PARSER_FAILURE_H_
