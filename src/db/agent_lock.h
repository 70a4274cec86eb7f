// The agent's named lock, which keeps two runs of one agent on one database
// apart: its name, in one place for the run that takes it and --check that
// looks at it.
#ifndef GRADE_MIGRATE_DB_AGENT_LOCK_H_
#define GRADE_MIGRATE_DB_AGENT_LOCK_H_

#include <string>
#include <string_view>

namespace grade_migrate {

// The text of a query of one row whose column "value" is expression, an SQL
// expression in which `name` stands for the agent's lock name in the
// session's database, e.g. "get_lock(name, 0)". The agent is the query's one
// parameter, bound as text.
std::string AgentLockQuery(std::string_view expression);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_AGENT_LOCK_H_
