// How many of an agent's rows are still to be copied.
#ifndef GRADE_MIGRATE_DB_COPY_PENDING_COUNT_H_
#define GRADE_MIGRATE_DB_COPY_PENDING_COUNT_H_

#include <cstdint>
#include <string>

#include "platform/ado_connection.h"

namespace grade_migrate {

// Counts the agent's rows in player_grade whose idx stands as no out_id in
// ct_grade_core: the rows the batch queries go on to take. Runs one query on
// a statement of its own over connection, which must be open, and keeps
// nothing. Throws EOleException when the server refuses the query and
// EConvertError for a count beyond 32 bits.
int32_t CountPendingRows(TADOConnection& connection, const std::string& agent);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_PENDING_COUNT_H_
