// --check's verdicts on what the login may do: the privileges the copy's
// statements need.
#ifndef GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "check_line.h"
#include "db/check/table_facts.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// Appends a line for each privilege the copy needs on the tables found and
// their columns: SELECT on player_grade, SELECT and INSERT on ct_grade_core.
// Each is asked of the server with query by EXPLAIN of a statement of the
// copy's kind, which runs nothing; a refusal is an error line with the
// server's message.
void CheckPrivileges(TADOQuery& query, const CopyTables& tables, std::vector<CheckLine>& lines);

// Appends the line of privilege on table, asked of the server with query by
// EXPLAIN of statement, a statement that needs it: ok, or an error with the
// server's message.
void CheckPrivilege(TADOQuery& query, const std::string& privilege, std::string_view table,
                    const std::string& statement, std::vector<CheckLine>& lines);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_PRIVILEGE_CHECK_H_
