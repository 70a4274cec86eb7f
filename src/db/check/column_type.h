// A column's type as information_schema.columns describes it, and what
// values the type holds, as far as the copy's readings and writes go.
#ifndef GRADE_MIGRATE_DB_CHECK_COLUMN_TYPE_H_
#define GRADE_MIGRATE_DB_CHECK_COLUMN_TYPE_H_

#include <cstdint>
#include <optional>
#include <string>

namespace grade_migrate {

struct ColumnType {
  std::string data_type;               // lower case: "int", "varchar", "datetime"
  std::string column_type;             // in full: "int(10) unsigned", "varchar(32)"
  std::optional<int64_t> char_length;  // of a text column, in characters
  std::string charset;                 // of a text column; empty for others
  std::optional<int64_t> precision;    // of a decimal column: its digits
  std::optional<int64_t> scale;        // of a decimal column: those after the point
  bool nullable = true;
  bool has_default = false;
  bool auto_increment = false;
  bool generated = false;
};

// The kinds of column type. kOther: a type the copy does not know.
enum class TypeFamily {
  kInteger,
  kDecimal,
  kFloat,
  kText,
  kBinary,
  kDateTime,
  kDate,
  kTime,
  kOther
};

// The family of a lower-case data_type.
TypeFamily FamilyOf(const std::string& data_type);

struct NumberRange {
  int64_t low;
  int64_t high;
};

// The whole numbers an integer or decimal column holds; none for other
// families. bigint unsigned is cut at the top of int64_t, which is beyond
// anything the copy writes.
std::optional<NumberRange> WholeNumbers(const ColumnType& type);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_COLUMN_TYPE_H_
