// Character positions in UTF-8 text that may hold malformed bytes.
#ifndef GRADE_MIGRATE_PLATFORM_JSON_UTF8_CHARS_H_
#define GRADE_MIGRATE_PLATFORM_JSON_UTF8_CHARS_H_

#include <cstddef>

namespace grade_migrate {

// The length in bytes (1 to 4) of the character starting at p, p < end: a
// well-formed UTF-8 sequence (no overlong form, no surrogate, at most
// U+10FFFF) is one character, and every byte that starts none is one
// character by itself. Never throws.
size_t Utf8CharLength(const char* p, const char* end) noexcept;

// The number of characters in [begin, end), counted as Utf8CharLength does.
// Never throws.
size_t CountUtf8Chars(const char* begin, const char* end) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_JSON_UTF8_CHARS_H_
