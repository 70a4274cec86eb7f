// How loaded the server is: its status variables against the run's bounds,
// and a Galera node's flow control.
#ifndef GRADE_MIGRATE_DB_SESSION_SERVER_LOAD_H_
#define GRADE_MIGRATE_DB_SESSION_SERVER_LOAD_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "migration_settings.h"
#include "platform/ado_connection.h"

namespace grade_migrate {

// One status variable's value as the server gave it.
struct StatusValue {
  std::string text;   // as shown, e.g. "57"
  double number = 0;  // text as a number
};

// What one look at the server's status found.
struct LoadReading {
  // The value of each bound's variable, in the order of the bounds.
  std::vector<StatusValue> values;
  // wsrep_flow_control_paused_ns: how long flow control has paused the node,
  // in all, in nanoseconds. None where the server is no Galera node.
  std::optional<int64_t> paused_ns;
};

// Reads the bounds' global status variables and wsrep_flow_control_paused_ns
// in one query on connection, the names bound as parameters. Throws
// ESettingsError naming GRADE_MIGRATE_MAX_LOAD when the server has no status
// variable of a bound's name or its value is no number, EOleException when
// the server refuses the query.
LoadReading ReadLoad(TADOConnection& connection, const std::vector<LoadBound>& bounds);

// Why a pass must wait, now (read for bounds) read after before (none when now is the first
// look at this server): each bound whose variable is above it, as
// "Threads_running 57 > 40", and on a Galera node flow control when it
// paused the node between the two looks, as "flow control paused the node
// for 812 ms since the last look"; joined by ", ". Empty when nothing holds
// the pass back.
std::string LoadExcess(const std::vector<LoadBound>& bounds, const LoadReading& now,
                       const std::optional<LoadReading>& before);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_SESSION_SERVER_LOAD_H_
