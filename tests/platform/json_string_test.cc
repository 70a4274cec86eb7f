/*
 * Runs DecodeJsonString over a table of string bodies and compares the bytes that come out. A
 * mismatch prints the body and the loop goes on.
 */
#include "platform/json/json_string.h"

#include <gtest/gtest.h>

#include <string>

namespace grade_migrate {
namespace {

using std::string_literals::operator""s;

struct DecodeCase {
  std::string contents;  // between the quotation marks
  // A std::string can hold a NUL: "\0"s has length 1, where the plain literal would convert to an
  // empty string.
  std::string decoded;
};

TEST(JsonStringTest, DecodesEscapes) {
  // A surrogate pair makes one character: D800 DC00 is 0x10000 + 0, so F0 90 80 80. A lone half
  // becomes U+FFFD and what follows is decoded afresh, so D800 D800 DC00 gives U+FFFD, then the
  // pair.
  const DecodeCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
      {R"(\a\'\ \x41)", "a' x41"},
      {"\\\xC3\xA9", "\xC3\xA9"},  // a backslash before a multi-byte character
      {R"(\u0041\u00e9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
      {R"(\u0000)", "\0"s},
      {R"(\u007F\u0080\u07FF\u0800\uFFFF)", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uD800)", "\xEF\xBF\xBD"},
      {R"(\uDC00)", "\xEF\xBF\xBD"},
      {R"(\uD800x)", "\xEF\xBF\xBDx"},
      {R"(\uD800\u0041)",
       "\xEF\xBF\xBD"
       "A"},
      {R"(\uD800\uD800\uDC00)", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"(\uD800\n)", "\xEF\xBF\xBD\n"},
      {"\xFF\xFE raw", "\xFF\xFE raw"},  // malformed bytes stay as they are
  };
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(DecodeJsonString(c.contents), c.decoded) << c.contents;
  }
}

}  // namespace
}  // namespace grade_migrate
