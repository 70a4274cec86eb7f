// Whether a column's type serves what the copy does with it: the verdicts
// of --check on the columns of CopyColumns.
#ifndef GRADE_MIGRATE_DB_CHECK_COLUMN_REQUIREMENTS_H_
#define GRADE_MIGRATE_DB_CHECK_COLUMN_REQUIREMENTS_H_

#include <optional>
#include <string_view>

#include "check_line.h"
#include "db/check/column_type.h"
#include "db/check/copy_columns.h"

namespace grade_migrate {

// The line for a column the copy uses, found with type; source is the type of
// column.source when it has one and it was found. "column <table>.<name>
// (<column type>): " and the verdict.
CheckLine JudgeColumn(const CopyColumn& column, const ColumnType& type, const ColumnType* source);

// The line for a ct_grade_core column that the copy does not write: an error
// when every insert would be refused for lacking its value, else nothing.
std::optional<CheckLine> JudgeUnwrittenColumn(std::string_view name, const ColumnType& type);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_COLUMN_REQUIREMENTS_H_
