// --check's verdicts on what the login may do: the privileges the copy's
// statements need, and the claim that keeps two runs of one agent apart.
#ifndef GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_

#include <string>
#include <vector>

#include "check_line.h"
#include "db/check/table_facts.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// Appends a line for each privilege the copy needs on the tables found and
// their columns: SELECT on player_grade, SELECT and INSERT on ct_grade_core.
// Each is asked of the server with query by EXPLAIN of a statement of the
// copy's kind, which runs nothing; a refusal is an error line with the
// server's message.
void CheckPrivileges(TADOQuery& query, const CopyTables& tables, std::vector<CheckLine>& lines);

// Appends the lines of the claim on agent: what it needs of the login on a
// cluster node (on_cluster) or a single server, and whether a run holds it
// now. query runs the EXPLAINs, as CheckPrivileges does. Throws
// EOleException when the server refuses another query; the lines appended
// before stay.
void CheckAgentClaim(TADOConnection& connection, TADOQuery& query, const std::string& agent,
                     bool on_cluster, std::vector<CheckLine>& lines);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_
