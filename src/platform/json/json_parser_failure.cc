#include "platform/json/json_parser_failure.h"

#include <cstdint>

#include "platform/exceptions.h"
#include "platform/json/utf8_chars.h"

namespace grade_migrate {

void ThrowJsonParserException(std::string_view text, const char* at, const std::string& message) {
  const auto position = static_cast<int32_t>(CountUtf8Chars(text.data(), at));
  throw EJsonParserException(message, 1, position + 1, position);
}

}  // namespace grade_migrate
