// --check's verdicts on the schema that a run finds: the tables, the columns
// the copy uses and the indexes it relies on, judged from what
// information_schema told, without asking the server again.
#ifndef GRADE_MIGRATE_DB_CHECK_SCHEMA_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_SCHEMA_CHECK_H_

#include <string>
#include <string_view>
#include <vector>

#include "check_line.h"
#include "db/check/table_facts.h"

namespace grade_migrate {

// The lines of table name (kSourceTable or kTargetTable): an error when it
// was not found in database; else its engine, whether a pass's rows go in
// one insert (for ct_grade_core), each column the copy uses, and each
// ct_grade_core column the copy leaves out that every insert would lack.
std::vector<CheckLine> CheckTableSchema(std::string_view name, const CopyTables& tables,
                                        const std::string& database);

// The lines of the indexes the copy relies on, for the tables found: the
// index that serves, or a warning with its cost and the statement that
// creates it. ct_grade_core's is ok only when it is unique and of out_id
// alone, since only that stops a row from being stored twice; else the
// warning gives the statement that makes it so.
std::vector<CheckLine> CheckIndexes(const CopyTables& tables);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_SCHEMA_CHECK_H_
