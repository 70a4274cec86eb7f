// --check's verdict on the agent's checkpoint: whether a run can keep it in
// grade_migrate_checkpoint, where it stands, and what a look at all the
// agent's rows, which a run makes without it, costs on this server.
#ifndef GRADE_MIGRATE_DB_CHECK_CHECKPOINT_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_CHECKPOINT_CHECK_H_

#include <cstdint>
#include <string>

#include "check_line.h"
#include "migration_settings.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// The line of the checkpoint of the agent of settings, whose claim key is
// key (AgentClaimKey) and who has rows rows in player_grade: ok where the
// setting is 0 or the checkpoint can be kept, naming where it stands; a
// warning, with what mends it, where the setting asks for it and the table
// cannot serve. Every line that has a run look at all the agent's rows
// gives the time of that look here. Reads only. Throws EOleException when
// the server refuses a query other than those that try the privileges.
CheckLine CheckpointLine(TADOQuery& query, const MigrationSettings& settings,
                         const std::string& key, int32_t rows);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_CHECKPOINT_CHECK_H_
