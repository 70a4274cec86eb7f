// The columns the copy reads and writes, and whether a column's type serves
// what the copy does with it. Kept in step with the statements of
// grade_record_copy.cc.
#ifndef GRADE_MIGRATE_DB_COLUMN_REQUIREMENTS_H_
#define GRADE_MIGRATE_DB_COLUMN_REQUIREMENTS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "check_line.h"

namespace grade_migrate {

// A column as information_schema.columns describes it.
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

// What the copy does with a column.
enum class ColumnUse {
  kReadInteger,    // reads it as a 32-bit integer
  kReadText,       // reads it as text
  kReadDateTime,   // reads it as a date and time
  kSelected,       // names it in a statement, reads no value of it
  kWriteText,      // writes a text
  kWriteInteger,   // writes an integer from low to high
  kWriteDateTime,  // writes a date and time as the text "yyyy-mm-dd hh:nn:ss"
};

struct CopyColumn {
  std::string_view table;
  std::string_view name;
  ColumnUse use;
  // What the value is, for the check's line: "the player's nickname".
  std::string_view value;
  // For kWriteText: the player_grade column whose text is written; empty
  // when the text comes from elsewhere.
  std::string_view source = {};
  // For kWriteInteger: the values written.
  int64_t low = 0;
  int64_t high = 0;
};

// Every column of player_grade and ct_grade_core that the copy names, in the
// order of its statements: player_grade's first.
std::span<const CopyColumn> CopyColumns();

// Whether the copy writes the column.
bool Writes(const CopyColumn& column);

// The line for a column the copy uses, found with type; source is the type of
// column.source when it has one and it was found. "column <table>.<name>
// (<column type>): " and the verdict.
CheckLine JudgeColumn(const CopyColumn& column, const ColumnType& type, const ColumnType* source);

// The line for a ct_grade_core column that the copy does not write: an error
// when every insert would be refused for lacking its value, else nothing.
std::optional<CheckLine> JudgeUnwrittenColumn(std::string_view name, const ColumnType& type);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COLUMN_REQUIREMENTS_H_
