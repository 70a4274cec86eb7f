#include "db/check/privilege_check.h"

#include <optional>
#include <string_view>

#include "db/check/copy_columns.h"
#include "db/session/agent_claim.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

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

// Those of columns that table has, joined by ", ".
std::string FoundColumns(const TableFacts& table, const std::vector<std::string_view>& columns) {
  std::string list;
  for (std::string_view column : columns) {
    if (table.Column(column) != nullptr) list += (list.empty() ? "" : ", ") + std::string(column);
  }
  return list;
}

}  // namespace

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

// On a single server the claim is a named lock, which asks for no
// privilege; on a cluster node a row of the claim table, which the first
// run creates when it is missing.
void CheckAgentClaim(TADOConnection& connection, TADOQuery& query, const std::string& agent,
                     bool on_cluster, std::vector<CheckLine>& lines) {
  if (!on_cluster) {
    lines.push_back(
        {CheckSeverity::kOk, "privilege for the claim: none needed (a named lock, GET_LOCK)"});
  } else if (!ClaimTableExists(connection)) {
    lines.push_back({CheckSeverity::kWarning,
                     "claim table grade_migrate_claim is missing: the first run creates it, "
                     "which needs the CREATE privilege (or create it from sql/schema.sql)"});
  } else {
    CheckPrivilege(query, "SELECT", "grade_migrate_claim", "select holder from grade_migrate_claim",
                   lines);
    CheckPrivilege(query, "INSERT", "grade_migrate_claim",
                   "insert into grade_migrate_claim (claim_key, agent, holder, expires_at) "
                   "values ('', '', '', now())",
                   lines);
    CheckPrivilege(query, "UPDATE", "grade_migrate_claim",
                   "update grade_migrate_claim set expires_at = now() where claim_key = ''", lines);
    CheckPrivilege(query, "DELETE", "grade_migrate_claim",
                   "delete from grade_migrate_claim where claim_key = ''", lines);
  }
  const std::string subject = "agent '" + agent + "'";
  std::optional<std::string> holder = ClaimHolder(connection, agent, on_cluster);
  if (!holder) {
    lines.push_back({CheckSeverity::kOk, "claim: no run holds " + subject + " now"});
  } else {
    lines.push_back({CheckSeverity::kWarning, "claim: a run holds " + subject + " now (" +
                                                  (on_cluster ? "holder " : "connection ") +
                                                  *holder + "): a run started now ends at once"});
  }
}

}  // namespace grade_migrate
