#include "platform/int_text.h"

#include <cstddef>

namespace grade_migrate {
namespace {

// The value of a hexadecimal digit, or -1 for any other character.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads hexadecimal digits from text[pos] to the end. At most eight
// significant digits fit the 32-bit pattern; leading zeros do not count.
bool ReadHex(std::string_view text, size_t pos, uint32_t& pattern) {
  if (pos == text.size()) return false;
  uint32_t value = 0;
  int significant = 0;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigitValue(text[pos]);
    if (digit < 0) return false;
    if (value != 0 || digit != 0) ++significant;
    if (significant > 8) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  pattern = value;
  return true;
}

// Reads decimal digits from text[pos] to the end; magnitude stops growing past
// 2^31, which is already out of range for either sign.
bool ReadDecimal(std::string_view text, size_t pos, uint64_t& magnitude) {
  if (pos == text.size()) return false;
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return false;
    if (value <= (uint64_t{1} << 31)) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  magnitude = value;
  return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == ' ') ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::string_view rest = text.substr(pos);
  size_t prefix = 0;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    prefix = 1;
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    prefix = 2;
  }
  if (prefix != 0) {
    uint32_t pattern = 0;
    if (!ReadHex(rest, prefix, pattern)) return false;
    // Negation wraps in 32 bits, so "-$80000000" stays -2147483648.
    value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
  }
  uint64_t magnitude = 0;
  if (!ReadDecimal(rest, 0, magnitude)) return false;
  if (magnitude > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return false;
  value = static_cast<int32_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

int32_t StrToIntDef(std::string_view text, int32_t default_value) {
  int32_t value = default_value;
  TryStrToInt(text, value);
  return value;
}

}  // namespace grade_migrate
