// --check: whether a run with the settings would work, found out without
// running one.
#ifndef GRADE_MIGRATE_DB_CHECK_PREFLIGHT_CHECK_H_
#define GRADE_MIGRATE_DB_CHECK_PREFLIGHT_CHECK_H_

#include <string>
#include <vector>

#include "check_line.h"
#include "migration_settings.h"
#include "platform/ado_connection.h"

namespace grade_migrate {

// The connection's line: the data source, host(s), port, database and user
// of the settings, never the password; an error with failure, the connect's
// message, when failure is not empty, which also names the odbc.ini files
// unixODBC read when it found no data source of that name.
CheckLine ConnectionLine(const MigrationSettings& settings, const std::string& failure);

// Every check after the connection, in this order: how many of the
// connections a run opens the server accepts; the server; each table and each
// column the copy uses; the indexes it relies on; the privileges it needs;
// whether plgr_agentid can hold the agent; what the agent's claim needs
// (CheckClaimNeeds); whether a run holds the claim now; the agent's rows
// pending and copied; the agent's checkpoint (CheckpointLine). What makes a
// run fail at once is an error. Reads only: writes no table and takes no
// lock. A check the server refuses gives an error line with the server's
// message, and the checks after it still run; the checks of a table that is
// missing are left out, and so are those that compare the agent when
// plgr_agentid cannot hold it. connection must be open, to the server of
// settings.
std::vector<CheckLine> CheckDatabase(TADOConnection& connection, const MigrationSettings& settings);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_CHECK_PREFLIGHT_CHECK_H_
