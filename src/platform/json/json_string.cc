#include "platform/json/json_string.h"

#include <cstdint>

namespace grade_migrate {
namespace {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

uint32_t HexValue(char c) {
  if (c <= '9') return static_cast<uint32_t>(c - '0');
  // Setting bit 0x20 folds upper case to lower: 'B' becomes 'b' and gives 11.
  return static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}

// The code unit of the four hexadecimal digits at text[pos].
uint32_t ReadCodeUnit(std::string_view text, size_t pos) {
  uint32_t unit = 0;
  for (size_t i = pos; i < pos + 4; ++i) unit = (unit << 4) | HexValue(text[i]);
  return unit;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Expects no surrogates; the caller replaces lone ones first. For example 0xE9 becomes 0xC3 (0xC0
// | 3) and 0xA9 (0x80 | 0x29).
void AppendUtf8(uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Decodes the "\u" escape at contents[pos], with the low half that follows a
// high surrogate; returns the position after what it used.
size_t DecodeUnicodeEscape(std::string_view contents, size_t pos, std::string& out) {
  const uint32_t unit = ReadCodeUnit(contents, pos + 2);
  pos += 6;
  if (IsHighSurrogate(unit) && contents.substr(pos, 2) == "\\u") {
    const uint32_t low = ReadCodeUnit(contents, pos + 2);
    if (IsLowSurrogate(low)) {
      // For D83D and DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
      return pos + 6;
    }
  }
  // When the next escape was no low half, pos still stands before it, so it is decoded by itself
  // in the next round.
  const bool lone = IsHighSurrogate(unit) || IsLowSurrogate(unit);
  AppendUtf8(lone ? kReplacementCharacter : unit, out);
  return pos;
}

char EscapedCharacter(char c) {
  switch (c) {
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return c;
  }
}

}  // namespace

std::string DecodeJsonString(std::string_view contents) {
  std::string out;
  // One allocation is enough, as decoding never lengthens the text: six bytes of escape give at
  // most three, a pair's twelve give four.
  out.reserve(contents.size());
  size_t pos = 0;
  while (pos < contents.size()) {
    const size_t backslash = contents.find('\\', pos);
    // Without a further backslash the count is huge, and substr cuts it to the rest of the text.
    out.append(contents.substr(pos, backslash - pos));
    if (backslash == std::string_view::npos) break;
    if (contents[backslash + 1] == 'u') {
      pos = DecodeUnicodeEscape(contents, backslash, out);
    } else {
      out += EscapedCharacter(contents[backslash + 1]);
      pos = backslash + 2;
    }
  }
  return out;
}

}  // namespace grade_migrate
