// --check's count of the connections a run may open: a login's or the
// server's connection limit may refuse some, and a run then goes on with
// fewer.
#ifndef GRADE_MIGRATE_DB_CHECK_CONNECTIONS_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_CONNECTIONS_CHECK_H_

#include "check_line.h"
#include "migration_settings.h"

namespace grade_migrate {

// Opens connections with the settings until settings.connections are open,
// the check's own counted as the first, and closes them at once. The line
// says how many opened: ok when all did; a warning with the server's message
// when it refused one for a connection limit; an error with the failure when
// one failed otherwise. CoInitialize must have run.
CheckLine CheckConnections(const MigrationSettings& settings);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_CONNECTIONS_CHECK_H_
