// UTF-8 <-> UTF-16 conversion for the texts of ODBC's wide functions.
#ifndef GRADE_MIGRATE_PLATFORM_UTF16_H_
#define GRADE_MIGRATE_PLATFORM_UTF16_H_

#include <string>
#include <string_view>

namespace grade_migrate {

// Converts between UTF-8, the program's text, and UTF-16, the text of the
// wide ODBC calls: statement texts, the connection string, column names and
// diagnostics. Values do not pass through here: they travel as UTF-8
// (SQL_C_CHAR) over the connection's character set, utf8mb4. Stateless;
// throws EConvertError for a text that is not valid in its encoding (a lone
// surrogate, a malformed or overlong UTF-8 sequence).
class Utf16Codec {
 public:
  std::u16string ToUtf16(std::string_view utf8) const;
  std::string ToUtf8(std::u16string_view utf16) const;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_UTF16_H_
