// What information_schema tells of the two tables the copy uses: their
// engines, columns and indexes, read for --check to judge.
#ifndef GRADE_MIGRATE_DB_CHECK_TABLE_FACTS_H_
#define GRADE_MIGRATE_DB_CHECK_TABLE_FACTS_H_

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/check/column_type.h"
#include "platform/ado_query.h"

namespace grade_migrate {

inline constexpr std::string_view kSourceTable = "player_grade";
inline constexpr std::string_view kTargetTable = "ct_grade_core";

// One column of an index.
struct IndexColumn {
  // The column's name in lower case. Empty by default.
  std::string name;
  // false where only a prefix of the column is indexed. true by default.
  bool whole = true;
  bool operator==(const IndexColumn&) const = default;
};

struct TableFacts {
  // The storage engine, or the table type of a view. Empty by default.
  std::string engine;
  // Whether the engine has transactions. false by default.
  bool transactional = false;
  // In the order of the table, names in lower case. None by default.
  std::vector<std::pair<std::string, ColumnType>> columns;
  // Each index's columns in order, by the index's name. None by default.
  std::map<std::string, std::vector<IndexColumn>> indexes;
  // The names of the indexes that are unique, the primary key included.
  // None by default.
  std::set<std::string> unique_indexes;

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
