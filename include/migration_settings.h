// Where the database is, how to log in, and whose rows to copy.
#ifndef GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
#define GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_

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
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
