// What the login's grants allow on a table, read from SHOW GRANTS, for the
// statements --check cannot try without running them (CREATE, ALTER).
#ifndef GRADE_MIGRATE_DB_CHECK_GRANTS_H_
#define GRADE_MIGRATE_DB_CHECK_GRANTS_H_

#include <string>
#include <string_view>

#include "platform/ado_query.h"

namespace grade_migrate {

// Whether a grant of the login, or of the role it has by default, gives
// privilege ("CREATE", "ALTER") on table of the connection's database:
// granted on everything, on the database (a name or a pattern) or on the
// table. query must have a connection. Throws EOleException when the server
// refuses a query.
bool Granted(TADOQuery& query, std::string_view privilege, std::string_view table);

// Whether grant, a line of SHOW GRANTS, gives privilege on table of
// database.
bool GrantGives(std::string_view grant, std::string_view privilege, std::string_view database,
                std::string_view table);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_GRANTS_H_
