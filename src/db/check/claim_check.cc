/*
 * Judges whether the claim could be taken and whether it is held at this moment, in lines for
 * --check. Off a cluster CheckClaimNeeds answers without a query. On one it reads the table's
 * shape once and hands that same shape to the privilege check and then to the shape check; a
 * missing table leaves just the right to create it to judge. ClaimHolderLine stands apart and can
 * be called without the rest.
 */
#include "db/check/claim_check.h"

#include <optional>
#include <string_view>

#include "db/check/grants.h"
#include "db/check/privilege_check.h"
#include "db/session/agent_claim.h"
#include "db/session/claim_table.h"

namespace grade_migrate {
namespace {

constexpr std::string_view kSubject = "claim table grade_migrate_claim: ";

// The line of what keeps a run from claiming, and what mends it.
CheckLine Error(const std::string& what, const std::string& mend) {
  return {CheckSeverity::kError, std::string(kSubject) + what + ": a run fails at once; " + mend};
}

// An insert of a claim row into those of its columns that shape has, for
// EXPLAIN: a missing column would fail it for another cause than a privilege.
std::string InsertStatement(const ClaimTableShape& shape) {
  // Both lists grow in step, so names and values stay equal in number. A table with just claim_key
  // and agent gives "(claim_key, agent) values ('', '')".
  std::string columns, values;
  for (const char* column : {"claim_key", "agent", "holder", "node", "expires_at"}) {
    if (shape.columns.count(column) == 0) continue;
    columns += (columns.empty() ? "" : ", ") + std::string(column);
    values += values.empty() ? "''" : ", ''";
  }
  return "insert into grade_migrate_claim (" + columns + ") values (" + values + ")";
}

void CheckClaimPrivileges(TADOQuery& query, const ClaimTableShape& shape,
                          std::vector<CheckLine>& lines) {
  const char* table = "grade_migrate_claim";
  CheckPrivilege(query, "SELECT", table, "select holder from grade_migrate_claim", lines);
  CheckPrivilege(query, "INSERT", table, InsertStatement(shape), lines);
  CheckPrivilege(query, "UPDATE", table,
                 "update grade_migrate_claim set expires_at = now() where claim_key = ''", lines);
  CheckPrivilege(query, "DELETE", table, "delete from grade_migrate_claim where claim_key = ''",
                 lines);
}

// The lines of a claim table that exists: its faults, or that it serves,
// and its node column, which a run adds when it may.
void CheckShape(TADOConnection& connection, TADOQuery& query, const ClaimTableShape& shape,
                const std::string& agent, std::vector<CheckLine>& lines) {
  // The faults are sought for a claim with this agent, a new holder and this node's name, so the
  // values count as well as the shape.
  const std::vector<ClaimTableFault> faults = ClaimTableFaults(
      connection, shape, {"", agent, NewHolder()}, ReadClusterView(connection).node);
  for (const ClaimTableFault& fault : faults) {
    lines.push_back(Error(fault.what, "mend it with: " + fault.mend));
  }
  // A missing node column is an error only when ALTER is not granted; otherwise the check goes on
  // and a table with no faults gets two ok lines.
  if (shape.columns.count("node") == 0) {
    if (!Granted(query, "ALTER", "grade_migrate_claim")) {
      lines.push_back(Error("no column node, and the login may not add it",
                            std::string("add it with: ") + kAddNodeColumn));
      // Leaves before the closing ok line, which would contradict the error just added.
      return;
    }
    lines.push_back(
        {CheckSeverity::kOk, std::string(kSubject) + "no column node yet; the first run adds it"});
  }
  if (faults.empty()) {
    lines.push_back({CheckSeverity::kOk,
                     std::string(kSubject) +
                         "InnoDB, claim_key a key of its own, columns that hold the claim"});
  }
}

}  // namespace

void CheckClaimNeeds(TADOConnection& connection, TADOQuery& query, const std::string& agent,
                     bool on_cluster, std::vector<CheckLine>& lines) {
  if (!on_cluster) {
    lines.push_back(
        {CheckSeverity::kOk, "privilege for the claim: none needed (a named lock, GET_LOCK)"});
    return;
  }
  const ClaimTableShape shape = ReadClaimTable(connection);
  // The statements to explain need a table, so privileges on its rows are judged only when it
  // exists.
  if (shape.exists) {
    CheckClaimPrivileges(query, shape, lines);
    CheckShape(connection, query, shape, agent, lines);
  } else if (Granted(query, "CREATE", "grade_migrate_claim")) {
    lines.push_back(
        {CheckSeverity::kOk, std::string(kSubject) + "missing; the first run creates it"});
  } else {
    lines.push_back(
        Error("missing, and the login may not create it", "create it from sql/schema.sql"));
  }
}

CheckLine ClaimHolderLine(TADOConnection& connection, const std::string& agent, bool on_cluster) {
  const std::string subject = "claim: ";
  const std::string of = "agent '" + agent + "'";
  const std::optional<std::string> holder = ClaimHolder(connection, agent, on_cluster);
  // Only an absent value means free: a holder that is present but empty still gives the warning.
  if (!holder) return {CheckSeverity::kOk, subject + "no run holds " + of + " now"};
  return {CheckSeverity::kWarning,
          subject + "a run holds " + of + " now (" + *holder + "): a run started now ends at once"};
}

}  // namespace grade_migrate
