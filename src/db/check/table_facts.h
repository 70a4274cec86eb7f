// What information_schema tells of the two tables the copy uses: their
// engines, columns and indexes, read for --check to judge.
#ifndef GRADE_MIGRATE_DB_CHECK_TABLE_FACTS_H_
#define GRADE_MIGRATE_DB_CHECK_TABLE_FACTS_H_

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/check/column_type.h"
#include "platform/ado_query.h"

namespace grade_migrate {

inline constexpr std::string_view kSourceTable = "player_grade";
inline constexpr std::string_view kTargetTable = "ct_grade_core";

struct IndexColumn {
  std::string name;  // lower case
  bool whole;        // false where only a prefix is indexed
  bool operator==(const IndexColumn&) const = default;
};

struct TableFacts {
  std::string engine;
  bool transactional = false;
  // In the order of the table, names in lower case.
  std::vector<std::pair<std::string, ColumnType>> columns;
  // Each index's columns in order, by the index's name.
  std::map<std::string, std::vector<IndexColumn>> indexes;

  // The column of that lower-case name; none when the table has none.
  const ColumnType* Column(std::string_view name) const;
};

// player_grade and ct_grade_core, those of them that the login sees, in the
// connection's database. Column names compare without regard to case, as
// the server compares them.
class CopyTables {
 public:
  // Reads the tables and their columns with query, which must have a
  // connection. Throws EOleException when the server refuses a query; what
  // was read before stays.
  void ReadTables(TADOQuery& query);
  // Reads the indexes of the tables that ReadTables found, the same way.
  void ReadIndexes(TADOQuery& query);

  // The table of that name; none when it was not found.
  const TableFacts* Find(std::string_view name) const;

 private:
  std::map<std::string, TableFacts, std::less<>> tables_;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_TABLE_FACTS_H_
