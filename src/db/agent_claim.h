// The claim that lets one run at a time copy an agent's rows.
#ifndef GRADE_MIGRATE_DB_AGENT_CLAIM_H_
#define GRADE_MIGRATE_DB_AGENT_CLAIM_H_

#include <string>

#include "platform/ado_connection.h"

namespace grade_migrate {

// The name of the claim on agent in the connection's database, worked out by
// the server: the agent values that the batch query takes for one agent
// (under the collation of plgr_agentid: "A1", "a1" and "A1 " under
// utf8mb4_general_ci) give one name. "grade-migrate:" and 48 hexadecimal
// digits, 62 characters, within the 64 that a named lock may have. Throws
// EOleException when the server refuses the query.
std::string AgentClaimKey(TADOConnection& connection, const std::string& agent);

// Takes the claim on agent for the life of the connection, without waiting:
// a run that ends, even killed, leaves it free. Throws EDatabaseError
// "Another run for agent '<agent>' is in progress" when another session
// holds it, EOleException when the server refuses the query.
void TakeAgentClaim(TADOConnection& connection, const std::string& agent);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_AGENT_CLAIM_H_
