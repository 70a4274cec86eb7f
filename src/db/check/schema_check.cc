#include "db/check/schema_check.h"

#include <optional>

#include "db/check/column_requirements.h"

namespace grade_migrate {
namespace {

// The lines of the columns of table name that the copy uses.
void CheckCopyColumns(std::string_view name, const TableFacts& table, const TableFacts* source,
                      std::vector<CheckLine>& lines) {
  for (const CopyColumn& column : CopyColumns()) {
    if (column.table != name) continue;
    const ColumnType* type = table.Column(column.name);
    if (type == nullptr) {
      lines.push_back({CheckSeverity::kError,
                       "column " + std::string(name) + "." + std::string(column.name) +
                           ": missing; the copy " + (Writes(column) ? "writes " : "reads ") +
                           std::string(column.value) + " there"});
      continue;
    }
    const ColumnType* from =
        source != nullptr && !column.source.empty() ? source->Column(column.source) : nullptr;
    lines.push_back(JudgeColumn(column, *type, from));
  }
}

CheckLine IndexLine(const std::string& subject, const std::optional<std::string>& index,
                    const std::string& cost, const std::string& statement) {
  if (index) return {CheckSeverity::kOk, "index " + subject + ": " + *index};
  return {CheckSeverity::kWarning,
          "index " + subject + ": missing; without it " + cost + "; create it with: " + statement};
}

// An index that begins with the whole of column.
std::optional<std::string> LeadingIndex(const TableFacts& table, std::string_view column) {
  for (const auto& [name, columns] : table.indexes) {
    if (columns.front() == IndexColumn{std::string(column), true}) return name;
  }
  return std::nullopt;
}

// The index of out_id alone, of the kind asked for.
std::optional<std::string> OutIdIndex(const TableFacts& table, bool unique) {
  const std::vector<IndexColumn> out_id = {{"out_id", true}};
  for (const auto& [name, columns] : table.indexes) {
    if (columns == out_id && table.unique_indexes.count(name) == (unique ? 1u : 0u)) return name;
  }
  return std::nullopt;
}

// An index name as a statement may hold it: in backquotes unless it is a
// plain word.
std::string IndexName(const std::string& name) {
  if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$") ==
      std::string::npos) {
    return name;
  }
  std::string quoted = "`";
  for (char c : name) quoted += c == '`' ? std::string("``") : std::string(1, c);
  return quoted + "`";
}

// The statement that gives ct_grade_core its unique index of out_id, in place
// of plain, a plain index of out_id alone, when there is one. The index gets
// the schema's name, unless an index that stays has it.
std::string UniqueOutIdStatement(const TableFacts& table, const std::optional<std::string>& plain) {
  std::string name = "ct_grade_core_out_id";
  if (table.indexes.count(name) != 0 && plain != name) name += "_unique";
  if (!plain) return "CREATE UNIQUE INDEX " + name + " ON ct_grade_core (out_id)";
  return "ALTER TABLE ct_grade_core DROP INDEX " + IndexName(*plain) + ", ADD UNIQUE INDEX " +
         name + " (out_id)";
}

// The line of ct_grade_core's out_id index: ok for a unique one of out_id
// alone, which also stops a row from being stored twice; a warning for an
// index that only serves the look-up, or for none.
CheckLine TargetIndexLine(const TableFacts& table) {
  if (std::optional<std::string> unique = OutIdIndex(table, true)) {
    return {CheckSeverity::kOk, "index ct_grade_core (out_id): " + *unique + ", unique"};
  }
  const std::optional<std::string> plain = OutIdIndex(table, false);
  const std::optional<std::string> index = plain ? plain : LeadingIndex(table, "out_id");
  if (!index) {
    return IndexLine("ct_grade_core (out_id)", std::nullopt,
                     "every pass scans all of ct_grade_core for its rows, until a pass meets the "
                     "30 s statement limit",
                     "CREATE INDEX ct_grade_core_out_id ON ct_grade_core (out_id)");
  }
  return {CheckSeverity::kWarning,
          "index ct_grade_core (out_id): " + *index +
              (plain ? ", not unique" : ", not unique on out_id alone") +
              ": nothing in the database stops a row from being stored twice; "
              "clear the rows stored twice (grade-migrate --verify lists them under \"out_id "
              "present more than once\"), then " +
              (plain ? "make it unique with: " : "add a unique one with: ") +
              UniqueOutIdStatement(table, plain)};
}

// An index on (plgr_agentid, idx); on InnoDB one on plgr_agentid alone
// serves as well when idx is the primary key, which it ends with.
std::optional<std::string> SourceIndex(const TableFacts& table) {
  const IndexColumn agent{"plgr_agentid", true};
  const IndexColumn idx{"idx", true};
  auto primary = table.indexes.find("PRIMARY");
  const bool idx_is_key = table.engine == "InnoDB" && primary != table.indexes.end() &&
                          primary->second == std::vector<IndexColumn>{idx};
  for (const auto& [name, columns] : table.indexes) {
    if (columns.front() != agent) continue;
    if ((columns.size() >= 2 && columns[1] == idx) || (columns.size() == 1 && idx_is_key)) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<CheckLine> CheckTableSchema(std::string_view name, const CopyTables& tables,
                                        const std::string& database) {
  const TableFacts* table = tables.Find(name);
  const std::string subject = "table " + std::string(name);
  if (table == nullptr) {
    return {{CheckSeverity::kError, subject + ": not found in database " + database +
                                        " (missing, or the login may not see it)"}};
  }
  std::string found = subject + ": " + table->engine;
  if (name == kTargetTable) {
    found += table->transactional ? ", transactional: a pass's rows go in one insert"
                                  : ", not transactional: each row is an insert of its own";
  }
  std::vector<CheckLine> lines = {{CheckSeverity::kOk, found}};
  CheckCopyColumns(name, *table, tables.Find(kSourceTable), lines);
  if (name != kTargetTable) return lines;
  for (const auto& [column, type] : table->columns) {
    if (Uses(name, column)) continue;
    if (std::optional<CheckLine> line = JudgeUnwrittenColumn(column, type)) {
      lines.push_back(std::move(*line));
    }
  }
  return lines;
}

std::vector<CheckLine> CheckIndexes(const CopyTables& tables) {
  std::vector<CheckLine> lines;
  if (const TableFacts* source = tables.Find(kSourceTable)) {
    lines.push_back(IndexLine("player_grade (plgr_agentid, idx)", SourceIndex(*source),
                              "every pass reads and sorts all of the agent's rows (200,000 rows "
                              "took 72 s instead of 7 s)",
                              "CREATE INDEX player_grade_agent_idx ON player_grade (plgr_agentid, "
                              "idx)"));
  }
  if (const TableFacts* target = tables.Find(kTargetTable)) {
    lines.push_back(TargetIndexLine(*target));
  }
  return lines;
}

}  // namespace grade_migrate
