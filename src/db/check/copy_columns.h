// The columns the copy reads and writes, as its statements name them. Kept
// in step with the statements of copy_queries.cc.
#ifndef GRADE_MIGRATE_DB_CHECK_COPY_COLUMNS_H_
#define GRADE_MIGRATE_DB_CHECK_COPY_COLUMNS_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace grade_migrate {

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

// Whether the copy names column of table.
bool Uses(std::string_view table, std::string_view column);

// The columns of table that the copy names, those it writes (written) or
// those it reads, in the order of CopyColumns.
std::vector<std::string_view> CopyColumnNames(std::string_view table, bool written);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_COPY_COLUMNS_H_
