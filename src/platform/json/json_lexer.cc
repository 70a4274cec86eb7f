/*
 * Holds the lexer's token names and the slower string paths, which ReadString in the header enters
 * when a plain run stops at a backslash, line break or end. Escapes are checked and stepped over
 * here, not decoded.
 */
#include "platform/json/json_lexer.h"

#include <string>

#include "platform/json/json_parser_failure.h"

namespace grade_migrate {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

const char* JsonTokenName(JsonTokenKind kind) noexcept {
  switch (kind) {
    case JsonTokenKind::kLeftBrace:
      return "\"{\"";
    case JsonTokenKind::kRightBrace:
      return "\"}\"";
    case JsonTokenKind::kLeftBracket:
      return "\"[\"";
    case JsonTokenKind::kRightBracket:
      return "\"]\"";
    case JsonTokenKind::kComma:
      return "\",\"";
    case JsonTokenKind::kColon:
      return "\":\"";
    case JsonTokenKind::kWord:
      return "identifier";
    case JsonTokenKind::kInvalid:
      return "invalid symbol";
    default:
      return "value";
  }
}

const char* JsonLexer::SkipEscape(const char* quote, const char* backslash) {
  const char* p = backslash + 1;
  if (p == end_ || *p == '\0') FailStringNotClosed(quote);
  if (*p == '\n' || *p == '\r') FailLineBreak(p);
  // Any other character after the backslash is accepted, so "\q" passes; an escaped quote is
  // skipped here and does not close the string.
  if (*p != 'u') return p + 1;
  for (const char* digit = p + 1; digit != p + 5; ++digit) {
    if (digit == end_ || *digit == '\0') FailStringNotClosed(quote);
    if (!IsHexDigit(*digit)) {
      // Reported just after the token before the string, not at the escape.
      const std::string character(digit, Utf8CharLength(digit, end_));
      ThrowJsonParserException(text_, previous_end_, "Invalid hex number \"" + character + "\"");
    }
  }
  return p + 5;
}

void JsonLexer::FailStringNotClosed(const char* quote) const {
  ThrowJsonParserException(text_, quote, "String not closed");
}

void JsonLexer::FailLineBreak(const char* line_break) const {
  ThrowJsonParserException(text_, line_break, "Invalid character in string");
}

}  // namespace grade_migrate
