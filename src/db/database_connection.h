// The tool's one connection and its two statements.
#ifndef GRADE_MIGRATE_DB_DATABASE_CONNECTION_H_
#define GRADE_MIGRATE_DB_DATABASE_CONNECTION_H_

#include <memory>
#include <string>

#include "migration_settings.h"
#include "platform/ado_connection.h"
#include "platform/ado_query.h"

namespace grade_migrate {

// Owned by the driver for the whole run. The source statement runs the batch
// query of every pass, the boundary statement looks at the rows around a
// batch, the target statement runs the insert of every row.
struct DatabaseObjects {
  std::unique_ptr<TADOConnection> connection;
  std::unique_ptr<TADOQuery> source;
  std::unique_ptr<TADOQuery> boundary;
  std::unique_ptr<TADOQuery> target;
};

// The connection string made from the settings: the ODBC provider with the
// data source, server, credentials, database and port as its Extended
// Properties. Holds the password: never print it.
std::string BuildConnectionString(const MigrationSettings& settings);

// Creates the connection, then the statements, unconnected. CoInitialize
// must have run.
DatabaseObjects CreateDatabaseObjects();

// Opens the connection with the settings, makes the session refuse values
// that do not fit a column rather than alter them, takes the agent's named
// lock for the life of the connection, attaches the statements and turns
// parameter parsing off on the source statement (its text assigns user
// variables with ":="). Throws EDatabaseError when the connection cannot be
// opened or another session holds the agent's lock ("Another run for agent
// '<agent>' is in progress"), EOleException when the server refuses the
// session's set-up; the statements are then left unattached.
void ConnectDatabase(DatabaseObjects& objects, const MigrationSettings& settings);

// Releases the target, boundary and source statements and then the
// connection. Never throws; safe on objects never connected.
void ReleaseDatabaseObjects(DatabaseObjects& objects) noexcept;

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_DATABASE_CONNECTION_H_
