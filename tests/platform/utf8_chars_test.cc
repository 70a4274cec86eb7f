#include "platform/json/utf8_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace grade_migrate {
namespace {

struct CharsCase {
  std::string text;
  size_t first_length;  // of the character at the start
  size_t count;
};

TEST(Utf8CharsTest, CountsEachUndecodableByteAsOneCharacter) {
  const CharsCase cases[] = {
      {"a", 1, 1},
      {"\xC3\xA9x", 2, 2},
      {"\xE5\x90\x8D", 3, 1},
      {"\xF0\x9F\x98\x80", 4, 1},
      {"\xF4\x8F\xBF\xBF", 4, 1},  // U+10FFFF
      {"\xF4\x90\x80\x80", 1, 4},  // above U+10FFFF
      {"\xC0\xAF", 1, 2},          // overlong
      {"\xE0\x80\xAF", 1, 3},      // overlong
      {"\xF0\x80\x80\xAF", 1, 4},  // overlong
      {"\xED\xA0\x80", 1, 3},      // a surrogate
      {"\xC3", 1, 1},              // cut short
      {"\xE5\x90", 1, 2},          // cut short
      {"\xE5\x90x", 1, 3},         // cut short by an ASCII byte
      {"\x80\xBF", 1, 2},          // continuation bytes alone
      {"\xFF\xFE", 1, 2},
  };
  for (const CharsCase& c : cases) {
    const char* begin = c.text.data();
    const char* end = begin + c.text.size();
    EXPECT_EQ(Utf8CharLength(begin, end), c.first_length) << testing::PrintToString(c.text);
    EXPECT_EQ(CountUtf8Chars(begin, end), c.count) << testing::PrintToString(c.text);
  }
}

// The length never reaches past the end, even of a longer buffer.
TEST(Utf8CharsTest, StopsAtTheEnd) {
  const std::string text = "\xE5\x90\x8D";
  EXPECT_EQ(Utf8CharLength(text.data(), text.data() + 2), 1u);
  EXPECT_EQ(CountUtf8Chars(text.data(), text.data() + 2), 2u);
}

}  // namespace
}  // namespace grade_migrate
