#include "db/check/privilege_check.h"

#include <string_view>

#include "db/check/copy_columns.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Those of columns that table has, joined by ", ".
std::string FoundColumns(const TableFacts& table, const std::vector<std::string_view>& columns) {
  std::string list;
  for (std::string_view column : columns) {
    if (table.Column(column) != nullptr) list += (list.empty() ? "" : ", ") + std::string(column);
  }
  return list;
}

}  // namespace

// EXPLAIN asks for the privileges of the statement it explains and runs
// nothing, so the insert is judged without a row being written.
void CheckPrivilege(TADOQuery& query, const std::string& privilege, std::string_view table,
                    const std::string& statement, std::vector<CheckLine>& lines) {
  const std::string subject = "privilege " + privilege + " on " + std::string(table);
  try {
    query.SetSQL("explain " + statement);
    query.Parameters().clear();
    query.Open();
    lines.push_back({CheckSeverity::kOk, subject});
  } catch (const EOleException& failure) {
    lines.push_back({CheckSeverity::kError, subject + ": " + failure.what()});
  }
}

void CheckPrivileges(TADOQuery& query, const CopyTables& tables, std::vector<CheckLine>& lines) {
  if (const TableFacts* source = tables.Find(kSourceTable)) {
    const std::string read = FoundColumns(*source, CopyColumnNames(kSourceTable, false));
    if (!read.empty()) {
      CheckPrivilege(query, "SELECT", kSourceTable, "select " + read + " from player_grade", lines);
    }
  }
  const TableFacts* target = tables.Find(kTargetTable);
  if (target == nullptr) return;
  // The exclusion reads out_id, the rank a started match reached out_sub_id and id.
  const std::string read = FoundColumns(*target, {"out_id", "out_sub_id", "id"});
  if (!read.empty()) {
    CheckPrivilege(query, "SELECT", kTargetTable, "select " + read + " from ct_grade_core", lines);
  }
  const std::string written = FoundColumns(*target, CopyColumnNames(kTargetTable, true));
  if (written.empty()) return;
  std::string values = "null";
  for (char c : written) {
    if (c == ',') values += ", null";
  }
  CheckPrivilege(query, "INSERT", kTargetTable,
                 "insert into ct_grade_core (" + written + ") values (" + values + ")", lines);
}

}  // namespace grade_migrate
