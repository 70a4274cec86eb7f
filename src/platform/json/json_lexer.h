// The tokenizer of the JSON reader: one pass over UTF-8 text, no copies.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_JSON_LEXER_H_
#define GRADE_MIGRATE_PLATFORM_JSON_JSON_LEXER_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/json/utf8_chars.h"

namespace grade_migrate {

enum class JsonTokenKind : uint8_t {
  kEnd,  // the end of the text or its first U+0000
  kLeftBrace,
  kRightBrace,
  kLeftBracket,
  kRightBracket,
  kComma,
  kColon,
  kString,
  kNumber,
  kTrue,
  kFalse,
  kNull,
  kWord,     // a bare word other than true, false and null
  kInvalid,  // a character, or a malformed number, that begins no token
};

// One token: a view into the lexer's text.
struct JsonToken {
  JsonTokenKind kind;
  bool has_escape;  // kString: holds a backslash
  bool is_integer;  // kNumber: no fraction and no exponent
  const char* begin;
  const char* end;
};

// The token's name in failure messages: "value" for strings, numbers and
// literals, "identifier", "invalid symbol", or the punctuation character in
// double quotation marks. Returns a static string. kEnd is never named: its
// failure has a message of its own. Never throws.
const char* JsonTokenName(JsonTokenKind kind) noexcept;

namespace json_lexer_internal {

enum CharClass : uint8_t {
  kBlank,
  kStop,  // U+0000
  kQuote,
  kNumberStart,
  kWordStart,
  kOther,
  kPunctuation,  // the rest of the classes are kPunctuation + the token kind
};

constexpr std::array<uint8_t, 256> MakeCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    if (c == 0) {
      classes[c] = kStop;
    } else if (c <= 0x20) {
      classes[c] = kBlank;
    } else if (c == '"') {
      classes[c] = kQuote;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      classes[c] = kNumberStart;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$') {
      classes[c] = kWordStart;
    } else {
      classes[c] = kOther;
    }
  }
  const std::pair<char, JsonTokenKind> punctuation[] = {
      {'{', JsonTokenKind::kLeftBrace},   {'}', JsonTokenKind::kRightBrace},
      {'[', JsonTokenKind::kLeftBracket}, {']', JsonTokenKind::kRightBracket},
      {',', JsonTokenKind::kComma},       {':', JsonTokenKind::kColon}};
  for (const auto& [c, kind] : punctuation) {
    classes[static_cast<uint8_t>(c)] = kPunctuation + static_cast<uint8_t>(kind);
  }
  return classes;
}

constexpr std::array<bool, 256> MakeWordChars() {
  std::array<bool, 256> chars{};
  for (int c = 0; c < 256; ++c) {
    chars[c] =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  }
  return chars;
}

// The characters that end the plain run of a string.
constexpr std::array<bool, 256> MakeStringStops() {
  std::array<bool, 256> stops{};
  for (const char c : {'"', '\\', '\n', '\r', '\0'}) stops[static_cast<uint8_t>(c)] = true;
  return stops;
}

inline constexpr std::array<uint8_t, 256> kCharClasses = MakeCharClasses();
inline constexpr std::array<bool, 256> kWordChars = MakeWordChars();
inline constexpr std::array<bool, 256> kStringStops = MakeStringStops();

}  // namespace json_lexer_internal

// Splits text into tokens. Blanks are U+0001 to U+0020; the text ends at its
// first U+0000. A bare word is [A-Za-z_$][A-Za-z0-9_]*. A number is the JSON
// number form; "-" without a digit, and a fraction or exponent without a
// digit, make a kInvalid token of the characters read so far. The text must
// outlive the lexer and its tokens.
class JsonLexer {
 public:
  explicit JsonLexer(std::string_view text) noexcept
      : text_(text),
        end_(text.data() + text.size()),
        cursor_(text.data()),
        previous_end_(text.data()) {}

  JsonLexer(const JsonLexer&) = delete;
  JsonLexer& operator=(const JsonLexer&) = delete;

  // Reads the next token; after kEnd, gives kEnd again. Throws
  // EJsonParserException for a string that is not closed, that holds a line
  // feed or carriage return, or whose \u escape is no four hexadecimal digits;
  // nothing else fails.
  [[gnu::always_inline]] inline JsonToken Next();

  // Skips blanks and returns the character after them; '\0' at the end of
  // the text. A fast path for punctuation that the grammar expects.
  [[gnu::always_inline]] char Peek() noexcept {
    while (cursor_ != end_ && json_lexer_internal::kCharClasses[static_cast<uint8_t>(*cursor_)] ==
                                  json_lexer_internal::kBlank) {
      ++cursor_;
    }
    return cursor_ == end_ ? '\0' : *cursor_;
  }

  // Takes the punctuation character that Peek returned as a token.
  void Take() noexcept { previous_end_ = ++cursor_; }

  std::string_view text() const noexcept { return text_; }

 private:
  static bool IsDigit(const char* p, const char* end) {
    return p != end && static_cast<uint8_t>(*p - '0') < 10;
  }

  [[gnu::always_inline]] inline JsonToken ReadString(const char* quote);
  [[gnu::always_inline]] inline JsonToken ReadNumber(const char* first);
  [[gnu::always_inline]] inline JsonToken ReadWord(const char* first);
  // Checks the escape at backslash and returns the character after it.
  const char* SkipEscape(const char* quote, const char* backslash);
  [[noreturn]] void FailStringNotClosed(const char* quote) const;
  [[noreturn]] void FailLineBreak(const char* line_break) const;

  const std::string_view text_;
  const char* const end_;
  const char* cursor_;
  const char* previous_end_;  // the end of the token read last
};

inline JsonToken JsonLexer::Next() {
  namespace internal = json_lexer_internal;
  const char* p = cursor_;
  while (p != end_ && internal::kCharClasses[static_cast<uint8_t>(*p)] == internal::kBlank) ++p;
  JsonToken token{JsonTokenKind::kEnd, false, false, p, p};
  if (p != end_) {
    const uint8_t char_class = internal::kCharClasses[static_cast<uint8_t>(*p)];
    switch (char_class) {
      case internal::kStop:
        break;
      case internal::kQuote:
        token = ReadString(p);
        break;
      case internal::kNumberStart:
        token = ReadNumber(p);
        break;
      case internal::kWordStart:
        token = ReadWord(p);
        break;
      case internal::kOther:
        token.kind = JsonTokenKind::kInvalid;
        token.end = p + Utf8CharLength(p, end_);
        break;
      default:
        token.kind = static_cast<JsonTokenKind>(char_class - internal::kPunctuation);
        token.end = p + 1;
        break;
    }
  }
  cursor_ = token.end;
  previous_end_ = token.end;
  return token;
}

inline JsonToken JsonLexer::ReadString(const char* quote) {
  JsonToken token{JsonTokenKind::kString, false, false, quote, nullptr};
  const char* p = quote + 1;
  for (;;) {
    while (p != end_ && !json_lexer_internal::kStringStops[static_cast<uint8_t>(*p)]) ++p;
    if (p == end_ || *p == '\0') FailStringNotClosed(quote);
    if (*p == '"') break;
    if (*p != '\\') FailLineBreak(p);
    token.has_escape = true;
    p = SkipEscape(quote, p);
  }
  token.end = p + 1;
  return token;
}

inline JsonToken JsonLexer::ReadNumber(const char* first) {
  JsonToken token{JsonTokenKind::kInvalid, false, true, first, nullptr};
  const char* p = first;
  if (*p == '-') ++p;
  if (!IsDigit(p, end_)) {
    token.end = first + 1;
    return token;
  }
  // A leading zero ends the integer part, so "01" reads as two numbers.
  if (*p++ != '0') {
    while (IsDigit(p, end_)) ++p;
  }
  if (p != end_ && *p == '.') {
    token.is_integer = false;
    ++p;
    if (!IsDigit(p, end_)) {
      token.end = p;
      return token;
    }
    while (IsDigit(p, end_)) ++p;
  }
  if (p != end_ && (*p == 'e' || *p == 'E')) {
    token.is_integer = false;
    ++p;
    if (p != end_ && (*p == '+' || *p == '-')) ++p;
    if (!IsDigit(p, end_)) {
      token.end = p;
      return token;
    }
    while (IsDigit(p, end_)) ++p;
  }
  token.kind = JsonTokenKind::kNumber;
  token.end = p;
  return token;
}

inline JsonToken JsonLexer::ReadWord(const char* first) {
  using json_lexer_internal::kWordChars;
  const char* p = first + 1;
  while (p != end_ && kWordChars[static_cast<uint8_t>(*p)]) ++p;
  JsonToken token{JsonTokenKind::kWord, false, false, first, p};
  const std::string_view word(first, static_cast<size_t>(p - first));
  if (word == "true") {
    token.kind = JsonTokenKind::kTrue;
  } else if (word == "false") {
    token.kind = JsonTokenKind::kFalse;
  } else if (word == "null") {
    token.kind = JsonTokenKind::kNull;
  }
  return token;
}

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_JSON_LEXER_H_
