// One column of a fetched result, read as the current row's value.
#ifndef GRADE_MIGRATE_PLATFORM_FIELD_H_
#define GRADE_MIGRATE_PLATFORM_FIELD_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/date_time.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// What the server delivered for a column; decides which readings it offers.
enum class FieldKind { kInteger, kFloat, kText, kDateTime };

// A date-time column's value with the fields as the driver delivered them,
// unchecked, so that an impossible date (month 0) fails when it is read, not
// when it is fetched.
struct Timestamp : DateTimeParts {
  uint32_t fraction = 0;  // nanoseconds

  bool operator==(const Timestamp&) const = default;
};

// A text column's value: its bytes lie in the TextStore of the result that
// holds the row, and are valid as long as that result.
struct TextRef {
  std::string_view text;

  bool operator==(const TextRef&) const = default;
};

// A value as fetched: empty for SQL NULL.
using FieldValue = std::variant<std::monostate, int64_t, double, TextRef, Timestamp>;

// A column of a query's result (a ResultSet), owned by the result and valid
// until the query is closed or given a new text. Its readings look at the
// result's current row.
class TField {
 public:
  TField(std::string name, FieldKind kind) : name_(std::move(name)), kind_(kind) {}

  const std::string& FieldName() const { return name_; }
  FieldKind kind() const { return kind_; }

  // Whether the current row's value is SQL NULL.
  bool IsNull() const;
  // A NULL number reads as 0. Throws EConvertError for a value outside the
  // 32-bit range or a text that is no integer (NULL text included),
  // EDatabaseError for a date-time column.
  int32_t AsInteger() const;
  // As AsInteger, but a 64-bit integer column reads whole.
  int64_t AsLargeInt() const;
  // NULL reads as an empty text.
  std::string AsString() const;
  // AsString without a copy of a text value: valid while the result stays on
  // its row and until this field is read this way again.
  std::string_view AsStringView() const;
  // A NULL date-time reads as the zero date-time. A text is read as
  // TryStrToDateTime reads it with settings. Throws EConvertError for a value
  // that is no date and time (NULL text included), EDatabaseError for a
  // numeric column.
  TDateTime AsDateTime(const FormatSettings& settings) const;
  // The current row's value as fetched. Throws EDatabaseError at Eof.
  const FieldValue& Value() const;

  // Points the field at the current row's value (null at Eof); the result
  // set calls it whenever its cursor moves.
  void Attach(const FieldValue* value) { value_ = value; }

 private:
  [[noreturn]] void CannotAccess(const char* type) const;

  std::string name_;
  FieldKind kind_;
  const FieldValue* value_ = nullptr;
  mutable std::string converted_;  // AsStringView's text of a value that is no text
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_FIELD_H_
