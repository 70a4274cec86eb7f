// Where the database is, how to log in, and whose rows to copy.
#ifndef GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
#define GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace grade_migrate {

// One server of the list that a run may connect to.
struct ServerAddress {
  std::string host;
  std::string port;
};

// Read once at start-up and fixed for the run. The text fields make up the
// connection string; pwd is a secret and is never printed.
struct MigrationSettings {
  std::string provider = "MSDASQL.1";
  std::string dsn = "locale_game_db";
  std::string description = "locale_game_db";
  std::string server = "127.0.0.1";
  std::string uid = "root";
  std::string pwd;
  std::string database = "game_db";
  std::string port = "3309";
  std::string agent_identifier;
  // server and port as the hosts tried in order at connect: server is a
  // comma-separated list of "host" or "host:port", the port defaulting to
  // port. One entry, 127.0.0.1 on 3309, by default.
  std::vector<ServerAddress> servers = {{"127.0.0.1", "3309"}};
  // Failed passes in a row, none copying a row, after which the run stops.
  int32_t max_failed_passes = 10;
};

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_INCLUDE_MIGRATION_SETTINGS_H_
