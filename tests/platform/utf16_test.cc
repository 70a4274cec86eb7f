/*
 * Checks that Utf16Codec converts text between UTF-8 and UTF-16 in both directions, and that each
 * direction throws EConvertError with its own message on malformed input. One codec serves all
 * cases of a test, so a conversion, even one that threw, must leave it fit for the next.
 */
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

TEST(Utf16CodecTest, ConvertsBothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"plain ASCII", u"plain ASCII"},
      {std::string("nul\0inside", 10), std::u16string(u"nul\0inside", 10)},
      {"é€", u"\u00E9\u20AC"},
      {"\xF0\x9F\x90\x89 dragon", u"\U0001F409 dragon"},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\uFFFF\U0010FFFF"},
      {"\xDF\xBF\xE0\xA0\x80", u"\u07FF\u0800"},
  };
  Utf16Codec codec;
  for (const Case& c : cases) {
    EXPECT_EQ(codec.ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(codec.ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(Utf16CodecTest, RefusesInvalidText) {
  Utf16Codec codec;
  // In order: a continuation byte alone, a lead byte cut short, two overlong forms, an encoded
  // surrogate, a value above U+10FFFF, a five-byte form, and a lead byte followed by ASCII.
  for (std::string bad : {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "ok\xC3("}) {
    try {
      codec.ToUtf16(bad);
      ADD_FAILURE() << "accepted UTF-8 of " << bad.size() << " bytes";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "text is not valid UTF-8");
    }
  }
  for (std::u16string bad : {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
                             std::u16string(u"\xD800x", 2), std::u16string(u"\xDC00\xD800", 2)}) {
    try {
      codec.ToUtf8(bad);
      ADD_FAILURE() << "accepted UTF-16 of " << bad.size() << " units";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), "text is not valid UTF-16");
    }
  }
}

}  // namespace
}  // namespace grade_migrate
