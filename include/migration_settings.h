// Where the database is, how to log in, and whose rows to copy.
#ifndef GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
#define GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace grade_migrate {

// One server of the list that a run may connect to.
struct ServerAddress {
  // The host name or address, without the brackets of a v6 address. Empty
  // by default; ReadMigrationSettings always fills it.
  std::string host;
  // Its TCP port as text, a number from 1 to 65535. Empty by default;
  // filled with host.
  std::string port;
};

// A bound on one of the server's global status variables: a pass waits while
// the variable is above it.
struct LoadBound {
  // The status variable's name as SHOW GLOBAL STATUS gives it, of letters,
  // digits and "_" only, e.g. "Threads_running". Empty by default;
  // ReadMigrationSettings always fills it.
  std::string name;
  // The highest value at which a pass goes on, from 0 to 2147483647. 0 by
  // default.
  int32_t limit = 0;
};

// Read once at start-up and fixed for the run. The text fields make up the
// connection string; pwd is a secret and is never printed.
struct MigrationSettings {
  // The connection provider; only the ODBC one is available. "MSDASQL.1".
  std::string provider = "MSDASQL.1";
  // The ODBC data source: a section of odbc.ini. "locale_game_db".
  std::string dsn = "locale_game_db";
  // The data source's description. "locale_game_db".
  std::string description = "locale_game_db";
  // GRADE_MIGRATE_SERVER as given: one host or a list. "127.0.0.1".
  std::string server = "127.0.0.1";
  // The database user. "root".
  std::string uid = "root";
  // The database password. Empty.
  std::string pwd;
  // The database holding both tables. "game_db".
  std::string database = "game_db";
  // The port of the hosts in server that name none. "3309".
  std::string port = "3309";
  // The agent whose rows are copied. Empty until read; a run needs one.
  std::string agent_identifier;
  // server and port as the hosts tried in order at connect: server is a
  // comma-separated list of "host" or "host:port", the port defaulting to
  // port. One entry, 127.0.0.1 on 3309, by default.
  std::vector<ServerAddress> servers = {{"127.0.0.1", "3309"}};
  // Failed passes in a row, none copying a row, after which the run stops.
  // 10 by default.
  int32_t max_failed_passes = 10;
  // The most connections a run opens to the server, from 1 to 3 (with three,
  // a pass's rows are written on one while later batches are read on the
  // other two). 3 by default.
  int32_t connections = 3;
  // Milliseconds the run waits after each pass that went through, from 0 to
  // 60000, to leave the server room for its other work. 0 by default: the
  // next pass begins at once.
  int32_t pause_ms = 0;
  // Before each pass the run waits while any of these status variables is
  // above its bound, looking again every second. Empty by default: no bound.
  // A Galera node's flow control holds the passes back either way.
  std::vector<LoadBound> max_load;
  // The longest time between two looks at all the agent's rows, from 0 to
  // 366 days. Between them a run looks from the agent's checkpoint (the
  // lowest idx below which every row is copied, kept on the server) and
  // does not see a copy deleted below it or a row given an idx below it. 0
  // by default: no checkpoint is kept, and every run looks at all the rows.
  std::chrono::seconds full_look_every{0};
  // Set by --full, not by the environment: the run's first look is at all
  // the agent's rows whatever the checkpoint says. False by default.
  bool full_look = false;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
