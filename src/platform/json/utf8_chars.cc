/*
 * Measures UTF-8 characters without failing on malformed bytes: a sequence that is cut off or out
 * of range yields length 1, so counting moves on at every step and stops at the end.
 */
#include "platform/json/utf8_chars.h"

#include <cstdint>

namespace grade_migrate {
namespace {

bool IsContinuation(const char* p, const char* end) {
  return p < end && (static_cast<uint8_t>(*p) & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8CharLength(const char* p, const char* end) noexcept {
  const uint8_t lead = static_cast<uint8_t>(*p);
  if (lead < 0x80) return 1;
  // The range of the second byte depends on the lead byte: this rules out
  // overlong forms, surrogates and values above U+10FFFF.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  size_t length;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  if (p + 1 >= end) return 1;
  const uint8_t second = static_cast<uint8_t>(p[1]);
  if (second < low || second > high) return 1;
  for (size_t i = 2; i < length; ++i) {
    // With E2 82 at the end of the text, the third byte is missing, so E2 counts alone and 82 is
    // then counted as a second character.
    if (!IsContinuation(p + i, end)) return 1;
  }
  return length;
}

size_t CountUtf8Chars(const char* begin, const char* end) noexcept {
  size_t count = 0;
  for (const char* p = begin; p < end; ++count) {
    // ASCII bytes skip the call, which would return 1 for them as well.
    p += static_cast<uint8_t>(*p) < 0x80 ? 1 : Utf8CharLength(p, end);
  }
  return count;
}

}  // namespace grade_migrate
