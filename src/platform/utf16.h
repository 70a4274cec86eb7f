// UTF-8 <-> UTF-16 conversion for the text exchanged with ODBC as SQL_C_WCHAR.
#ifndef GRADE_MIGRATE_PLATFORM_UTF16_H_
#define GRADE_MIGRATE_PLATFORM_UTF16_H_

#include <string>
#include <string_view>

namespace grade_migrate {

// Converts between UTF-8, the program's text, and UTF-16, ODBC's wide text.
// Every text value of every row passes through here, so the conversion is
// written out rather than done by iconv, whose per-call set-up showed in
// profiles. Stateless; throws EConvertError for a text that is not valid in
// its encoding (a lone surrogate, a malformed or overlong UTF-8 sequence).
class Utf16Codec {
 public:
  std::u16string ToUtf16(std::string_view utf8) const;
  // Takes the whole text: a surrogate pair split across read chunks must be
  // joined before it is converted.
  std::string ToUtf8(std::u16string_view utf16) const;
  // Appends the conversion of utf16 to out.
  void AppendUtf8(std::u16string_view utf16, std::string& out) const;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_UTF16_H_
