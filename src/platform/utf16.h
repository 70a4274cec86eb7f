// UTF-8 <-> UTF-16 conversion for the text exchanged with ODBC as SQL_C_WCHAR.
#ifndef GRADE_MIGRATE_PLATFORM_UTF16_H_
#define GRADE_MIGRATE_PLATFORM_UTF16_H_

#include <iconv.h>

#include <string>
#include <string_view>

namespace grade_migrate {

// Owns one iconv descriptor for each direction, opened at construction and
// closed by the destructor. Not thread-safe: one codec per owner. Conversion
// of a text that is not valid in its encoding throws EConvertError.
class Utf16Codec {
 public:
  Utf16Codec();
  ~Utf16Codec();
  Utf16Codec(const Utf16Codec&) = delete;
  Utf16Codec& operator=(const Utf16Codec&) = delete;

  std::u16string ToUtf16(std::string_view utf8) const;
  // Takes the whole text: a surrogate pair split across read chunks must be
  // joined before it is converted.
  std::string ToUtf8(std::u16string_view utf16) const;

 private:
  iconv_t to_utf16_;
  iconv_t to_utf8_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_UTF16_H_
