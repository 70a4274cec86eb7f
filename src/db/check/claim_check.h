// --check's verdicts on the claim that keeps two runs of one agent apart:
// whether a run can take it, and whether a run holds it now.
#ifndef GRADE_MIGRATE_DB_CHECK_CLAIM_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_CLAIM_CHECK_H_

#include <string>
#include <vector>

#include "check_line.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// Appends the lines of what the claim on agent needs of the login and of
// the database: nothing on a single server (a named lock); on a cluster node
// (on_cluster) the claim table, which must exist or be creatable, have the
// shape AgentClaim asks for and its node column or the privilege to add it,
// and the privileges its statements need. What makes a run fail at once is
// an error. query runs the statements that ask for privileges. Throws
// EOleException when the server refuses another query; the lines appended
// before stay.
void CheckClaimNeeds(TADOConnection& connection, TADOQuery& query, const std::string& agent,
                     bool on_cluster, std::vector<CheckLine>& lines);

// The line of whether a run holds the claim on agent now (ClaimHolder): ok
// when none does, else a warning naming the holder. Throws as ClaimHolder.
CheckLine ClaimHolderLine(TADOConnection& connection, const std::string& agent, bool on_cluster);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_CLAIM_CHECK_H_
