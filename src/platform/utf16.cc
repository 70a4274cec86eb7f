/*
 * Converts text by way of single code points and refuses malformed input with EConvertError
 * instead of replacing it. ToUtf16 leaves the checking to NextCodePoint, which also moves the
 * index on; ToUtf8 checks surrogate pairs itself while it encodes. Both return a complete text or
 * throw.
 */
#include "platform/utf16.h"

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

[[noreturn]] void Invalid(const char* encoding) {
  throw EConvertError(std::string("text is not valid ") + encoding);
}

// Decodes the code point starting at utf8[i] and moves i past it.
char32_t NextCodePoint(std::string_view utf8, size_t& i) {
  auto byte = [&utf8](size_t at) { return static_cast<unsigned char>(utf8[at]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // Length 0 marks a continuation byte, 80 to BF, which cannot start a character. The bounds check
  // that follows must come before the loop reads further bytes.
  int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > utf8.size()) Invalid("UTF-8");
  char32_t code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) Invalid("UTF-8");
    code = (code << 6) | (next & 0x3F);
  }
  // Indexed by sequence length, these refuse overlong forms: C0 80 decodes to 0, below the 0x80
  // that two bytes must reach.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    Invalid("UTF-8");
  }
  i += length;
  return code;
}

}  // namespace

std::u16string Utf16Codec::ToUtf16(std::string_view utf8) const {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t code = NextCodePoint(utf8, i);
    if (code < 0x10000) {
      out.push_back(static_cast<char16_t>(code));
    } else {
      // U+1F409 becomes F409 here; its upper ten bits, 3D, give D83D and its lower ten, 9, give
      // DC09.
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
  }
  return out;
}

std::string Utf16Codec::ToUtf8(std::u16string_view utf16) const {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t code = utf16[i];
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
      continue;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      // A high surrogate must be followed by a low one; the end of the text is tested before the
      // next unit is read.
      if (code > 0xDBFF || i + 1 == utf16.size() || utf16[i + 1] < 0xDC00 ||
          utf16[i + 1] > 0xDFFF) {
        Invalid("UTF-16");
      }
      // The increment consumes the low surrogate, so the loop does not meet it again as a lone
      // one.
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return out;
}

}  // namespace grade_migrate
