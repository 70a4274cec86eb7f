// The agent's rows in player_grade, for the metrics: an agent given wrong
// has none.
#ifndef GRADE_MIGRATE_DB_COPY_SOURCE_ROWS_H_
#define GRADE_MIGRATE_DB_COPY_SOURCE_ROWS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "db/session/lane.h"

namespace grade_migrate {

// Counts the agent's rows in player_grade, copied or not, in one query on a
// statement of its own on read, the read lane, whose connection is open; the
// index on (plgr_agentid, idx) alone answers it. None when the count fails
// (the server refuses it, the connection is gone): the figure never fails a
// run.
std::optional<int64_t> CountSourceRows(Lane& read, const std::string& agent);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_COPY_SOURCE_ROWS_H_
